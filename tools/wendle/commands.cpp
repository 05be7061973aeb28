#include "commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "adapter_cert.h"
#include "cache_count.h"
#include "folder_state.h"
#include "ini_file.h"
#include "key_store_view.h"
#include "library.h"
#include "log_view.h"
#include "outcome.h"
#include "paths.h"
#include "terminal_text.h"

namespace wendle_tool {
namespace {

const std::vector<Command> kCommands = {
    {"config", "KEYID", "fetch the notice server's configuration from the adapter",
     "Calls GetConfigFromAdapter(KEYID): finds the certificate on the key KEYID, asks the\n"
     "adapter server named in quillane.ini for the notice server's address and\n"
     "certificate, verifies the signed reply and stores it in the cache head file.\n"
     "A reply that was refused or did not verify stores nothing and exits with 4,\n"
     "although the library gives 0. A renewed adapter certificate is reported.\n"
     "At most one successful contact and three failed attempts are made a day.\n"},
    {"fetch", "", "fetch new notices into the cache and print the server time",
     "Calls GetMsgListFromMsgServer: asks the configured notice server for new notices,\n"
     "verifies the signed list, merges it into the cache file and prints the server's\n"
     "time (with -q: the time only). Without a stored notice-server address it makes\n"
     "no call and exits with 5: run 'wendle config KEYID' first. At most one successful\n"
     "contact and three failed attempts are made a day.\n"},
    {"list", "[--json]", "print the cached notices valid today",
     "Calls GetMsgContentFromCacheFile and prints the notices valid today as a table\n"
     "(id, title, start, end, url; control characters escaped), then frees the list\n"
     "with ReleaseMsgContentMemory. With --json: a JSON array of every field, content\n"
     "included, in UTF-8 (null for an empty field).\n"},
    {"delete", "ID", "remove a notice from the cache",
     "Calls DeleteMsgFromCacheFile(ID): removes every cached notice with that id.\n"},
    {"paths", "", "show the files and folders the library and its log use",
     "Prints the cache directory, the cache head file, the cache file, the adapter\n"
     "settings file in use, the log folder and file and the software key store, as\n"
     "the library, the log library and the component find them in this environment\n"
     "(with -q: the paths only).\n"},
    {"log", "[-n N] [--follow]", "print the library's log, decoded",
     "Prints the library's log line by line in the terminal's encoding: lines in UTF-8\n"
     "as they are, the others read in the system code page (WENDLE_CODEPAGE, default\n"
     "CP936). -n N: the last N lines only. --follow: then wait for new lines, also\n"
     "across a rotation, until interrupted.\n"},
    {"reset-day", "", "clear today's contact record, so both servers are contacted again",
     "Removes the day's record (Date, CurrentDayConnectOK, TryConnectCount) of the\n"
     "adapter and of the notice server from the cache head file, so that the next\n"
     "config and fetch contact their servers. For testing by hand.\n"},
};

// Results and notes: standard output, unless -q.
class Out {
 public:
  // JSON output is data only, as with -q.
  explicit Out(const Options& options) : quiet_(options.quiet || options.json) {}

  void Note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (quiet_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
  }

  // A failure: standard error, always.
  static void Problem(const char* format, ...) __attribute__((format(printf, 1, 2))) {
    std::fflush(stdout);
    std::fputs("wendle: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
  }

  bool quiet() const { return quiet_; }

 private:
  bool quiet_;
};

const char* Meaning(const std::string& function, int result) {
  if (function == "GetConfigFromAdapter") {
    switch (result) {
      case 0: return "the adapter answered, or today's contact already succeeded for this certificate";
      case 3: return "today's contacts failed three times already; no contact made";
      case -1: return "no key id, no certificate on the key, no cache directory, no adapter settings, or the adapter could not be reached";
    }
  } else if (function == "GetMsgListFromMsgServer") {
    switch (result) {
      case 0: return "the reply was verified and merged, or today's contact already succeeded";
      case 3: return "today's contacts failed three times already; no contact made";
      case -1: return "no cache directory, the notice server could not be reached, or its reply could not be verified or merged";
    }
  } else if (function == "GetMsgContentFromCacheFile") {
    switch (result) {
      case 0: return "the list was built";
      case -1: return "no cache directory";
    }
  } else if (function == "DeleteMsgFromCacheFile") {
    switch (result) {
      case 0: return "the cache file was processed";
      case -1: return "no id, no cache directory, or no cache file";
    }
  }
  return "unexpected result";
}

// The library's result: a success to standard output, a failure to standard
// error. |meaning| replaces the result's usual meaning where the log shows
// that it does not hold.
void ResultLine(Out& out, const char* function, int result, const char* meaning = nullptr) {
  if (result == 0) {
    out.Note("%s: %d (%s)\n", function, result, meaning != nullptr ? meaning : Meaning(function, result));
  } else {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %d (%s)\n", function, result, Meaning(function, result));
  }
}

void ShowLogFailures(const Outcome& outcome) {
  std::fflush(stdout);
  for (const std::string& line : outcome.failures) {
    std::fprintf(stderr, "  log: %s\n", ToTerminal(line).c_str());
  }
}

// Why a contact failed, and what it costs.
void ExplainFailedContact(const Outcome& outcome, bool notice_server) {
  if (outcome.http_code != 0) {
    std::string advice = ExplainHttpCode(outcome.http_code, notice_server);
    Out::Problem("HTTP library code %d%s%s", outcome.http_code, advice.empty() ? "" : ": ",
                 advice.c_str());
    Out::Problem("this failed contact counts as one of today's three attempts");
  }
  ShowLogFailures(outcome);
}

// A failure the call logged nothing about. The log could not be written
// either: a full or read-only file system under the cache directory and the
// log folder (one file system, as usual) explains both.
void ExplainSilentFailure(const Outcome& outcome) {
  if (outcome.logged) return;
  constexpr uint64_t kRoom = 64 * 1024;
  struct stat st {};
  std::string cache_file = CacheFile();
  uint64_t cache_size = !cache_file.empty() && ::stat(cache_file.c_str(), &st) == 0
                            ? static_cast<uint64_t>(st.st_size) : 0;
  std::string cache_dir = CacheDirectory().path, log_folder = LogFolder().path;
  FolderState cache = CheckFolder(cache_dir, kRoom + cache_size);
  FolderState log = CheckFolder(log_folder, kRoom);
  if (!cache.trouble.empty() && cache.device == log.device && cache.trouble == log.trouble) {
    Out::Problem("the call logged nothing: the file system of the cache directory %s and of the "
                 "log folder %s is %s, so neither the files nor the log could be written",
                 cache_dir.c_str(), log_folder.c_str(), cache.trouble.c_str());
    return;
  }
  if (!cache.trouble.empty()) {
    Out::Problem("the call logged nothing: the file system of the cache directory %s is %s",
                 cache_dir.c_str(), cache.trouble.c_str());
  }
  if (!log.trouble.empty()) {
    Out::Problem("the call logged nothing: the file system of the log folder %s is %s, so the log "
                 "could not be written", log_folder.c_str(), log.trouble.c_str());
  }
}

// What the software component's validation code of the adapter reply's
// signer means. The signer is the certificate the call logged, else the one
// in the adapter settings file.
void ExplainRefusedSigner(const Outcome& outcome, const std::string& settings_cert) {
  if (!outcome.cert_refused) return;
  const std::string& signer = outcome.validated_cert.empty() ? settings_cert : outcome.validated_cert;
  CertFacts facts = ReadCertFacts(signer);
  std::string cert = signer != settings_cert ? "the adapter's renewed certificate"
                                             : "the adapter's certificate";
  if (facts.ok) cert += " (" + facts.subject + ")";
  if (!SoftwareComponentInUse()) {
    Out::Problem("the certificate component refused %s with its validation code %d",
                 cert.c_str(), outcome.cert_code);
    return;
  }
  std::string store = KeyStore().path;
  switch (outcome.cert_code) {
    case 1:
      Out::Problem("%s is not a certificate the component can read", cert.c_str());
      return;
    case 2:
      Out::Problem("%s is not trusted by the key store at %s: add its CA%s%s%s with softkey-tool trust",
                   cert.c_str(), store.c_str(), facts.ok ? " (" : "", facts.issuer.c_str(),
                   facts.ok ? ")" : "");
      return;
    case 3:
      if (facts.ok && facts.expired) {
        Out::Problem("%s expired on %s", cert.c_str(), facts.not_after.c_str());
      } else {
        Out::Problem("a certificate of the chain of %s has expired: renew it in the trust store of "
                     "the key store at %s", cert.c_str(), store.c_str());
      }
      return;
    case 4:
      if (facts.ok && facts.not_yet_valid) {
        Out::Problem("%s is not valid before %s", cert.c_str(), facts.not_before.c_str());
      } else {
        Out::Problem("a certificate of the chain of %s is not valid yet", cert.c_str());
      }
      return;
    case 5:
      Out::Problem("%s is revoked by a CRL of the trust store of the key store at %s", cert.c_str(),
                   store.c_str());
      return;
    case 6:
      Out::Problem("%s did not validate against the key store at %s (an issuer that is not a CA, "
                   "an unsupported algorithm or a malformed extension)", cert.c_str(), store.c_str());
      return;
  }
  Out::Problem("the component refused %s with the code %d", cert.c_str(), outcome.cert_code);
}

// Today's local date, "%Y-%m-%d", as the library takes it.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
}

int DayLocked(const char* server) {
  Out::Problem("today's contacts with %s failed three times already: no contact made; "
               "try again tomorrow (or 'wendle reset-day' when testing)", server);
  return kExitDayLocked;
}

int Config(Library& library, Out& out, const std::string& key_id) {
  Location settings = AdapterSettingsFile();
  std::string cert_before = ReadIniValue(settings.path, "WLAN", "AdapterServerCert");
  // A certificate the component cannot read fails the hash the request
  // needs, and the library could only say that the adapter was not reached.
  std::string cert_problem = AdapterCertProblem(cert_before);
  if (!cert_problem.empty()) {
    Out::Problem("AdapterServerCert in %s is not the adapter's certificate as the library needs "
                 "it: %s ('openssl x509 -in CERT.pem -outform DER | base64 -w0' writes it); "
                 "no call made", settings.path.c_str(), cert_problem.c_str());
    return kExitFailed;
  }
  LogWatch log(library);
  int result = library.GetConfigFromAdapter(key_id.c_str());
  Outcome outcome = ReadOutcome(log.Lines());
  ResultLine(out, "GetConfigFromAdapter", result);
  if (result == 3) return DayLocked("the adapter");
  if (result != 0) {
    ExplainFailedContact(outcome, false);
    if (outcome.no_unique_id && SoftwareComponentInUse()) {
      std::string why = KeyStoreProblem(key_id);
      if (!why.empty()) Out::Problem("%s", why.c_str());
    }
    ExplainSilentFailure(outcome);
    return kExitFailed;
  }
  if (outcome.no_contact) {
    out.Note("  today's contact already succeeded: no contact was made\n");
    return kExitOk;
  }
  if (outcome.renewal_refused) {
    Out::Problem("the adapter's renewed certificate names another entity than the adapter "
                 "certificate in %s: refused, nothing stored", AdapterSettingsFile().path.c_str());
    return kExitReplyRejected;
  }
  if (outcome.unverified) {
    Out::Problem("the adapter's reply did not verify: nothing stored");
    ExplainRefusedSigner(outcome, cert_before);
    ShowLogFailures(outcome);
    return kExitReplyRejected;
  }
  if (outcome.refused) {
    if (outcome.http_code != 0) {
      Out::Problem("%s: nothing stored", ExplainHttpCode(outcome.http_code, false).c_str());
    } else {
      Out::Problem("the adapter's reply was refused (not a notice configuration record): nothing stored");
    }
    ShowLogFailures(outcome);
    return kExitReplyRejected;
  }
  ShowLogFailures(outcome);
  std::string cert_after = ReadIniValue(settings.path, "WLAN", "AdapterServerCert");
  if (cert_after != cert_before) {
    out.Note("  the adapter renewed its certificate: %s now holds the new one\n",
             settings.path.c_str());
  }
  if (ReadIniValue(CacheHeadFile(), "AdapterCacheData", "NoticeServerURL").empty()) {
    out.Note("  the reply held no notice-server address: no configuration stored\n");
  }
  return kExitOk;
}

int Fetch(Library& library, Out& out) {
  if (ReadIniValue(CacheHeadFile(), "AdapterCacheData", "NoticeServerURL").empty()) {
    Out::Problem("no notice-server address stored yet: run 'wendle config KEYID' first "
                 "(no contact made)");
    return kExitNotConfigured;
  }
  // The library leaves the buffer untouched when it makes no contact.
  char server_time[WENDLE_SERVER_TIME_BUFFER_SIZE];
  std::memset(server_time, 0x7F, sizeof(server_time));
  LogWatch log(library);
  int result = library.GetMsgListFromMsgServer(server_time);
  Outcome outcome = ReadOutcome(log.Lines());
  // A refusal (HTTP 403) is the one failed exchange the library takes for an
  // answer: no notices, and the day recorded as contacted.
  ResultLine(out, "GetMsgListFromMsgServer", result,
             result == 0 && outcome.http_code != 0
                 ? "the notice server answered with a refusal, which the library records as "
                   "today's contact"
                 : nullptr);
  if (result == 3) return DayLocked("the notice server");
  if (result != 0) {
    if (outcome.unverified || outcome.refused) {
      Out::Problem(outcome.unverified
                       ? "the notice server's reply did not verify: nothing stored"
                       : "the notice server's reply was refused (not a notice list): nothing stored");
      Out::Problem("not counted as a failed attempt: the next fetch asks again");
      ShowLogFailures(outcome);
      return kExitReplyRejected;
    }
    ExplainFailedContact(outcome, true);
    ExplainSilentFailure(outcome);
    return kExitFailed;
  }
  if (outcome.no_contact) {
    out.Note("  today's contact already succeeded: no contact was made\n");
    return kExitOk;
  }
  ShowLogFailures(outcome);
  if (outcome.http_code != 0) {
    Out::Problem("%s: no notices received", ExplainHttpCode(outcome.http_code, true).c_str());
    Out::Problem("today's contact with the notice server counts as made: the next fetch asks "
                 "again tomorrow, or after 'wendle reset-day'");
    return kExitReplyRejected;
  }
  if (outcome.no_notice_list) out.Note("  the notice server sent no notice list: nothing new\n");
  if (server_time[0] != 0x7F) {
    std::string time = ToTerminal(server_time);
    if (out.quiet()) {
      std::printf("%s\n", time.c_str());
    } else {
      std::printf("server time: %s\n", server_time[0] != '\0' ? time.c_str() : "(none sent)");
    }
  }
  return kExitOk;
}

// |why_none| follows the count when no notice is valid today.
void PrintTable(Out& out, _MsgList_* list, const std::string& why_none) {
  const char* headers[] = {"id", "title", "start", "end", "url"};
  std::vector<std::vector<std::string>> rows;
  for (_MsgList_* node = list; node != nullptr; node = node->next) {
    const char* fields[] = {node->id, node->title, node->startDate, node->endDate, node->url};
    std::vector<std::string> row;
    for (const char* field : fields) row.push_back(field != nullptr ? ToTerminal(field) : "");
    rows.push_back(row);
  }
  int widths[5];
  for (int i = 0; i < 5; ++i) {
    widths[i] = out.quiet() ? 0 : DisplayWidth(headers[i]);
    for (const auto& row : rows) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  auto print_row = [&](const std::vector<std::string>& row) {
    std::string line;
    for (int i = 0; i < 5; ++i) {
      line += row[i];
      if (i < 4) line += std::string(static_cast<size_t>(widths[i] - DisplayWidth(row[i]) + 2), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  };
  if (!out.quiet()) print_row({headers, headers + 5});
  for (const auto& row : rows) print_row(row);
  out.Note("(%zu notice%s valid today%s%s)\n", rows.size(), rows.size() == 1 ? "" : "s",
           rows.empty() && !why_none.empty() ? ": " : "", rows.empty() ? why_none.c_str() : "");
}

void PrintJson(_MsgList_* list) {
  std::printf("[");
  const char* separator = "\n";
  for (_MsgList_* node = list; node != nullptr; node = node->next) {
    const std::pair<const char*, const char*> fields[] = {
        {"id", node->id},          {"title", node->title},         {"content", node->content},
        {"url", node->url},        {"startDate", node->startDate}, {"endDate", node->endDate}};
    std::string object = "{";
    for (const auto& [name, value] : fields) {
      if (object.size() > 1) object += ", ";
      object += JsonString(name) + ": " + (value != nullptr ? JsonString(CodePageToUtf8(value)) : "null");
    }
    std::printf("%s  %s}", separator, object.c_str());
    separator = ",\n";
  }
  std::printf("%s]\n", list != nullptr ? "\n" : "");
}

// What a damaged cache file means for the notices, and when the library
// asks for those the damage took.
void ExplainCacheDamage(const std::string& where) {
  const std::string cache_file = CacheFile();
  Out::Problem("the cache file %s is damaged: %s; the notices after that point are not shown",
               cache_file.c_str(), where.c_str());
  Out::Problem("a copy of the damaged file is kept as %s.damaged at the next change of the "
               "cache (a fetch or a delete)",
               cache_file.c_str());
  const std::string head = CacheHeadFile();
  if (ReadIniValue(head, "WendleHead", "CacheDamageCount").empty()) {
    Out::Problem("the library could not record that the next fetch must ask for every notice "
                 "(see the log line above): the notices the damage took are not asked for again");
    return;
  }
  const bool contacted = ReadIniValue(head, "WendleHead", "Date") == Today() &&
                         ReadIniValue(head, "WendleHead", "CurrentDayConnectOK") == "true";
  Out::Problem("the notices the damage took are asked for again at %s, which asks the notice "
               "server for every notice (notices deleted here may come back)",
               contacted ? "tomorrow's fetch (today's contact is made already)"
                         : "the next fetch ('wendle fetch')");
}

int List(Library& library, Out& out, bool json) {
  _MsgList_* list = nullptr;
  LogWatch log(library);
  int result = library.GetMsgContentFromCacheFile(list);
  Outcome outcome = ReadOutcome(log.Lines());
  ResultLine(out, "GetMsgContentFromCacheFile", result);
  if (result != 0) {
    ShowLogFailures(outcome);
    ExplainSilentFailure(outcome);
    library.ReleaseMsgContentMemory(list);
    return kExitFailed;
  }
  if (outcome.no_cache_file) {
    std::string cache_file = CacheFile();
    if (!Exists(cache_file)) {
      out.Note("  no cache file yet: 'wendle fetch' makes it\n");
    } else {
      Out::Problem("the cache file could not be read: %s", cache_file.c_str());
    }
  }
  if (!outcome.cache_damage.empty()) ExplainCacheDamage(outcome.cache_damage);
  ShowLogFailures(outcome);
  if (json) {
    PrintJson(list);
  } else {
    // None valid: how many the file holds, and the date they were held to.
    std::string why_none;
    CacheCount count = list == nullptr ? CountCachedNotices(CacheFile()) : CacheCount();
    if (count.loaded) {
      why_none = count.notices == 0 ? "the cache file holds none"
                                    : std::to_string(count.notices) + " cached, none valid on " + Today();
    }
    PrintTable(out, list, why_none);
  }
  library.ReleaseMsgContentMemory(list);
  return kExitOk;
}

int Delete(Library& library, Out& out, const std::string& id) {
  CacheCount before = CountCachedNotices(CacheFile(), id);
  LogWatch log(library);
  int result = library.DeleteMsgFromCacheFile(id.c_str());
  Outcome outcome = ReadOutcome(log.Lines());
  ResultLine(out, "DeleteMsgFromCacheFile", result);
  if (result != 0 && !Exists(CacheFile())) {
    Out::Problem("no cache file yet: nothing to delete");
    return kExitFailed;
  }
  if (result == 0 && before.loaded) {
    std::string shown = EscapeControls(id);
    if (before.with_id == 0) {
      out.Note("  no cached notice had the id %s: nothing removed\n", shown.c_str());
    } else {
      out.Note("  %d notice%s with the id %s removed\n", before.with_id,
               before.with_id == 1 ? "" : "s", shown.c_str());
    }
  }
  ShowLogFailures(outcome);
  if (result != 0) ExplainSilentFailure(outcome);
  return result == 0 ? kExitOk : kExitFailed;
}

int Paths(Out& out) {
  Location cache_dir = CacheDirectory();
  Location settings = AdapterSettingsFile();
  Location log_folder = LogFolder();
  Location key_store = KeyStore();
  struct Row {
    const char* what;
    std::string path;
    std::string note;
  } rows[] = {
      {"cache directory", cache_dir.path, cache_dir.note},
      {"cache head file", CacheHeadFile(), ""},
      {"cache file", CacheFile(), ""},
      {"adapter settings", settings.path, settings.note},
      {"log folder", log_folder.path, log_folder.note},
      {"log file", LogFile(), ""},
      {"key store", key_store.path, key_store.note},
  };
  for (const Row& row : rows) {
    if (out.quiet()) {
      std::printf("%s\n", row.path.c_str());
      continue;
    }
    std::string notes = row.note;
    if (!row.path.empty() && !Exists(row.path)) notes = notes.empty() ? "missing" : "missing; " + notes;
    std::printf("%-17s %s%s%s%s\n", row.what, row.path.empty() ? "(none)" : row.path.c_str(),
                notes.empty() ? "" : "  (", notes.c_str(), notes.empty() ? "" : ")");
  }
  return kExitOk;
}

int ResetDay(Out& out) {
  std::string head = CacheHeadFile();
  if (head.empty() || !Exists(head)) {
    out.Note("no cache head file yet: no contact record to clear\n");
    return kExitOk;
  }
  int removed = 0;
  std::string error;
  if (!RemoveIniKeys(head, {"WendleHead", "AdapterCacheData"},
                     {"Date", "CurrentDayConnectOK", "TryConnectCount"}, &removed, &error)) {
    Out::Problem("cannot rewrite %s: %s", head.c_str(), error.c_str());
    return kExitFailed;
  }
  out.Note("today's contact record cleared (%d entr%s removed from %s)\n", removed,
           removed == 1 ? "y" : "ies", head.c_str());
  return kExitOk;
}

}  // namespace

const std::vector<Command>& Commands() { return kCommands; }

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

std::string DefaultLibrary() {
  std::string exe_dir = ExecutableDir();
  for (const std::string& dir : {exe_dir + "/" WENDLE_LIBDIR_FROM_BINDIR, exe_dir + "/../lib"}) {
    std::string path = dir + "/" WENDLE_LIBRARY_NAME;
    if (Exists(path)) return path;
  }
  return WENDLE_LIBRARY_NAME;
}

int RunCommand(const Command& command, const Options& options,
               const std::vector<std::string>& args) {
  Out out(options);
  std::string name = command.name;
  if (name == "paths") return Paths(out);
  if (name == "log") return PrintLog(options.last_lines, options.follow);
  if (name == "reset-day") return ResetDay(out);

  Library library(options.library);
  if (!library.ok()) {
    Out::Problem("%s", library.error().c_str());
    return kExitFailed;
  }
  if (name == "config") return Config(library, out, args[0]);
  if (name == "fetch") return Fetch(library, out);
  if (name == "list") return List(library, out, options.json);
  if (name == "delete") return Delete(library, out, args[0]);
  return kExitUsage;
}

}  // namespace wendle_tool
