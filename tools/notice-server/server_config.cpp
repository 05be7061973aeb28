/*
 * Parses the INI-style configuration line by line into a local ServerConfig. The current section
 * decides how a key is read: below a notice header it fills that notice, otherwise it is looked up
 * among the server keys. The first bad line ends the load with its number in the error. |*config|
 * is assigned only after the whole file has parsed, so a failed load leaves the caller's settings
 * unchanged.
 */
#include "server_config.h"

#include <fstream>

namespace notice_server {
namespace {

// The carriage return is in the set so that files with CRLF line ends parse the same. "  a b\r"
// gives b = 2 and e = 4, hence three characters, "a b".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// An empty name stays empty, because an empty renewed_adapter_cert means that no renewal is
// configured.
std::string Resolve(const std::string& dir, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return dir + "/" + name;
}

}  // namespace

bool LoadServerConfig(const std::string& path, ServerConfig* config, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // "conf/server.ini" gives "conf", and a bare "server.ini" gives ".".
  std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  ServerConfig c;
  std::string section;
  Notice* notice = nullptr;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      notice = nullptr;
      if (section.rfind("notice ", 0) == 0) {
        c.notices.push_back(Notice{});
        // Taken again after each push_back, since growing the vector can move the notices and
        // leave an older pointer dangling.
        notice = &c.notices.back();
        // Skips the seven characters of "notice ", so "notice N1" gives the id "N1".
        notice->id = Trim(section.substr(7));
      } else if (section != "server") {
        *error = path + ":" + std::to_string(number) + ": unknown section [" + section + "]";
        return false;
      }
      continue;
    }
    // Splits at the first "=", so a value such as a URL ending in "certUniqueId=" keeps its own.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = path + ":" + std::to_string(number) + ": expected key = value";
      return false;
    }
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (notice != nullptr) {
      std::map<std::string, std::string*> fields = {
          {"title", &notice->title},         {"content", &notice->content},
          {"url", &notice->url},             {"startDate", &notice->startDate},
          {"endDate", &notice->endDate}};
      auto it = fields.find(key);
      if (it == fields.end()) {
        *error = path + ":" + std::to_string(number) + ": unknown notice field " + key;
        return false;
      }
      *it->second = value;
      continue;
    }
    std::map<std::string, std::string*> keys = {
        {"adapter_cert", &c.adapter_cert},
        {"adapter_key", &c.adapter_key},
        {"notice_cert", &c.notice_cert},
        {"notice_key", &c.notice_key},
        {"renewed_adapter_cert", &c.renewed_adapter_cert},
        {"renewed_adapter_key", &c.renewed_adapter_key},
        {"notice_url", &c.notice_url},
        {"server_time", &c.server_time},
        {"invalid_ids", &c.invalid_ids},
        {"adapter_fault", &c.adapter_fault},
        {"notice_fault", &c.notice_fault}};
    // Handled apart because the table holds pointers to strings only. Text that does not start
    // with a number gives 0.
    if (key == "delay_seconds") {
      c.delay_seconds = std::atoi(value.c_str());
      continue;
    }
    auto it = keys.find(key);
    if (it == keys.end() || section != "server") {
      *error = path + ":" + std::to_string(number) + ": unknown key " + key;
      return false;
    }
    *it->second = value;
  }
  for (std::string* file : {&c.adapter_cert, &c.adapter_key, &c.notice_cert, &c.notice_key,
                            &c.renewed_adapter_cert, &c.renewed_adapter_key}) {
    *file = Resolve(dir, *file);
  }
  *config = std::move(c);
  return true;
}

}  // namespace notice_server
