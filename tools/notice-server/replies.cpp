/*
 * Builds the two signed XML replies. Each builder assembles its body, has SignBase64 sign it, and
 * writes |*reply| only once a signature exists, so a false return leaves the caller's reply as it
 * was. The two signatures cover different bytes: the adapter reply signs the raw values joined
 * without tags, the notice reply signs the serialized list with its tags and escapes.
 */
#include "replies.h"

#include <ctime>

#include "signing.h"

namespace notice_server {
namespace {

// Works byte by byte, which is fine for UTF-8 because the bytes of a multi-byte character are
// never ASCII. The double quote is covered because the server time goes into a double-quoted
// attribute.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + Escape(text) + "</" + name + ">";
}

std::string Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

}  // namespace

bool BuildAdapterReply(const ServerConfig& config, const std::string& notice_url,
                       bool bad_signature, std::string* reply, std::string* error) {
  std::string cert = CertificateBase64(config.notice_cert, error);
  if (cert.empty()) return false;
  std::string new_cert;
  std::string signing_key = config.adapter_key;
  // A renewed certificate switches the signing key too; without one, |new_cert| stays empty and
  // adds nothing to the signed text.
  if (!config.renewed_adapter_cert.empty()) {
    new_cert = CertificateBase64(config.renewed_adapter_cert, error);
    if (new_cert.empty()) return false;
    signing_key = config.renewed_adapter_key;
  }
  // Signed before escaping: a "&" in the URL is signed as "&" but sent as "&amp;", so a verifier
  // must unescape first.
  std::string signed_text = notice_url + cert + new_cert;
  if (bad_signature) signed_text += "tampered";
  std::string signature = SignBase64(signing_key, signed_text, error);
  if (signature.empty()) return false;
  std::string link = Element("url", notice_url) + Element("cert", cert);
  if (!new_cert.empty()) link += Element("adapter_newcert", new_cert);
  link += Element("signValue", signature);
  *reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res><link type=\"notice\">" + link +
           "</link></res>\n";
  return true;
}

bool BuildNoticeReply(const ServerConfig& config, bool bad_signature, std::string* reply,
                      std::string* error) {
  std::string server_time = config.server_time.empty() ? Now() : config.server_time;
  std::string list = "<msglist type=\"notice\" currentTime=\"" + Escape(server_time) + "\">";
  for (const Notice& n : config.notices) {
    list += "<msg>" + Element("id", n.id) + Element("title", n.title) +
            Element("content", n.content) + Element("url", n.url) +
            Element("startDate", n.startDate) + Element("endDate", n.endDate) + "</msg>";
  }
  if (!config.invalid_ids.empty()) list += Element("invalidMsgIds", config.invalid_ids);
  list += "</msglist>";
  // |list| must go into the reply byte for byte as signed here; even added whitespace would break
  // verification.
  std::string signature =
      SignBase64(config.notice_key, bad_signature ? list + "tampered" : list, error);
  if (signature.empty()) return false;
  *reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<res>" + list +
           Element("signValue", signature) + "</res>\n";
  return true;
}

}  // namespace notice_server
