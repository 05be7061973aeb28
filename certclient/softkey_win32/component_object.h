// The component's COM object and what the module's exports need of it.
#ifndef TARVEL_SOFTKEY_WIN32_COMPONENT_OBJECT_H_
#define TARVEL_SOFTKEY_WIN32_COMPONENT_OBJECT_H_

#include <windows.h>

#include <objbase.h>

namespace tarvel::softkey::win32 {

// A new object over the key store that the settings name now (see
// key_store.h), as interface |riid|.
HRESULT CreateSoftKeyObject(REFIID riid, void** out);

// Objects of this module still alive.
long LiveSoftKeyObjects();

}  // namespace tarvel::softkey::win32

#endif  // TARVEL_SOFTKEY_WIN32_COMPONENT_OBJECT_H_
