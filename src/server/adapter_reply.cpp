// The adapter's reply: "res"/"link" with the notice server's URL and
// certificate, a renewed adapter certificate and the signature over them.
#include "server/adapter_reply.h"

#include <tinyxml.h>

#include "cert/verification.h"
#include "notice/name_constants.h"
#include "platform/log.h"
#include "server/reply_document.h"
#include "state/adapter_settings.h"
#include "state/cache_head_file.h"
#include "state/day_throttle.h"

namespace wendle {
namespace {

// Whether the "link" node is of the accepted type: no "type" attribute, or
// one equal to "notice". A node that is not an element has no attributes.
bool ParseLinkAttrs(const TiXmlNode* link) {
  const TiXmlElement* element = link->ToElement();
  if (element == nullptr) return true;
  for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    if (attribute->Name() == kNameType && attribute->Value() != kNameNotice) {
      return false;
    }
  }
  return true;
}

// Reads |first| (may be null) and its following sibling elements into the
// outputs.
void ParseLinkNodeXmlFromAdapter(const TiXmlElement* first, std::string* url, std::string* cert,
                                 std::string* new_adapter_cert, std::string* sign_value) {
  for (const TiXmlElement* element = first; element != nullptr;
       element = element->NextSiblingElement()) {
    const char* text = element->GetText();
    if (text == nullptr) continue;
    const std::string& name = element->ValueStr();
    WENDLE_LOG(1, "[ParseLinkNodeXmlFromAdapter]key %s value %s.", name.c_str(), text);
    if (name == kNameUrl) {
      *url = text;
    } else if (name == "cert") {
      *cert = text;
    } else if (name == kNameSignValue) {
      *sign_value = text;
    } else if (name == "adapter_newcert") {
      *new_adapter_cert = text;
    }
  }
}

// Whether every value the reply stores is one its file takes: the renewed
// certificate in the adapter settings file, the URL and the certificate in
// the cache head file (when there is a URL to store). A value the INI
// writer refuses, checked only at its write, would fail that write after
// the writes before it were made. When one is refused, logs it at level 3.
bool IsStorable(Env* env, const std::string& dir, const std::string& url,
                const std::string& cert, const std::string& new_adapter_cert) {
  std::string why;
  if (!new_adapter_cert.empty() && !IsStorableAdapterCert(env, new_adapter_cert, &why)) {
    WENDLE_LOG(3,
               "[CopeWithAdapterRetContent]adapter_newcert %s cannot be stored as "
               "AdapterServerCert in %s, %s; reply refused.",
               LoggedValue(new_adapter_cert).c_str(), GetCertQuillaneConfigFile(env).c_str(),
               why.c_str());
    return false;
  }
  if (url.empty()) return true;
  const struct {
    const char* name;
    const char* key;
    const std::string& value;
  } values[] = {{"url", "NoticeServerURL", url}, {"cert", "NoticeServerCert", cert}};
  for (const auto& v : values) {
    if (!IsStorableAdapterCacheValue(env, v.key, v.value, &why)) {
      WENDLE_LOG(3,
                 "[CopeWithAdapterRetContent]%s %s cannot be stored as %s in %s, %s; reply "
                 "refused.",
                 v.name, LoggedValue(v.value).c_str(), v.key, CacheHeadFilePath(dir).c_str(),
                 why.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Returns -1 when the document, res or link cannot be had and -2 when the link's type is refused,
// with the outputs untouched in both cases. A 0 does not promise that all four values were
// present.
int ParseAdapterRetContent(const std::string& reply, std::string* url, std::string* cert,
                           std::string* new_adapter_cert, std::string* sign_value) {
  TiXmlDocument doc;
  if (!ParseReplyDocument("ParseAdapterRetContent", reply, &doc)) return -1;
  const TiXmlNode* res = doc.FirstChild(kNameRes);
  if (res == nullptr) return -1;
  const TiXmlNode* link = res->FirstChild("link");
  if (link == nullptr) return -1;
  if (!ParseLinkAttrs(link)) return -2;
  ParseLinkNodeXmlFromAdapter(link->FirstChildElement(), url, cert, new_adapter_cert, sign_value);
  return 0;
}

int CopeWithAdapterRetContent(Env* env, const std::string& cert_unique_id,
                              const std::string& reply, const std::string& dir, int day_check,
                              const std::string& adapter_cert) {
  std::string url;
  std::string cert;
  std::string new_adapter_cert;
  std::string sign_value;
  if (ParseAdapterRetContent(reply, &url, &cert, &new_adapter_cert, &sign_value) != 0) {
    WENDLE_LOG(3, "[CopeWithAdapterRetContent]parse returned content failed");
    return 0;
  }
  WENDLE_LOG(1, "[CopeWithAdapterRetContent]parse content msg server url,%s", url.c_str());
  WENDLE_LOG(1, "[CopeWithAdapterRetContent]parse content msg server cert,%s", cert.c_str());
  WENDLE_LOG(1, "[CopeWithAdapterRetContent]parse content msg sign value,%s", sign_value.c_str());

  if (VerifyAdapterSignResult(env, url, new_adapter_cert, cert, sign_value, adapter_cert) != 0) {
    return 0;
  }
  WENDLE_LOG(1, "[CopeWithAdapterRetContent] VerifyAdapterSignResult ok");
  if (!IsStorable(env, dir, url, cert, new_adapter_cert)) return 0;

  // The renewed certificate goes first, so that the next request and the
  // next verification use it. When it cannot be stored, the configuration
  // is not recorded either: the next call contacts the adapter again.
  if (!new_adapter_cert.empty() && !SetAdapterCertConfig(env, new_adapter_cert)) {
    WENDLE_LOG(3, "[CopeWithAdapterRetContent]store adapter new cert failed");
    return -1;
  }
  if (!url.empty() && !SaveAdapterConnectOK(env, url, cert, dir, day_check, cert_unique_id)) {
    WENDLE_LOG(3, "[CopeWithAdapterRetContent]store msg server config failed");
    return -1;
  }
  return 0;
}

}  // namespace wendle
