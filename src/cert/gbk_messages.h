// The certificate component wrappers' log texts, as GBK bytes whatever the
// system code page (the comment of each gives the text).
#ifndef WENDLE_CERT_GBK_MESSAGES_H_
#define WENDLE_CERT_GBK_MESSAGES_H_

namespace wendle {

// [加载Zandor控件失败]: loading the component failed
inline constexpr char kMsgLoadComponentFailed[] = "[\xBC\xD3\xD4\xD8" "Zandor\xBF\xD8\xBC\xFE\xCA\xA7\xB0\xDC]";
// [获取userlist失败]: getting the user list failed
inline constexpr char kMsgGetUserListFailed[] = "[\xBB\xF1\xC8\xA1" "userlist\xCA\xA7\xB0\xDC]";
// [调用SOF_ExportUserCert失败]
inline constexpr char kMsgExportUserCertFailed[] = "[\xB5\xF7\xD3\xC3" "SOF_ExportUserCert\xCA\xA7\xB0\xDC]";
// [调用SOF_GetCertInfoByOid失败]
inline constexpr char kMsgGetCertInfoByOidFailed[] = "[\xB5\xF7\xD3\xC3" "SOF_GetCertInfoByOid\xCA\xA7\xB0\xDC]";
// [调用SOF_GetCertEntity失败]
inline constexpr char kMsgGetCertEntityFailed[] = "[\xB5\xF7\xD3\xC3" "SOF_GetCertEntity\xCA\xA7\xB0\xDC]";
// [SOF_VerifySignedData失败]
inline constexpr char kMsgVerifySignedDataFailed[] = "[SOF_VerifySignedData\xCA\xA7\xB0\xDC]";
// [SetUserConfig失败]
inline constexpr char kMsgSetUserConfigFailed[] = "[SetUserConfig\xCA\xA7\xB0\xDC]";
// [SOF_ValidateCert失败]
inline constexpr char kMsgValidateCertFailed[] = "[SOF_ValidateCert\xCA\xA7\xB0\xDC]";

}  // namespace wendle

#endif  // WENDLE_CERT_GBK_MESSAGES_H_
