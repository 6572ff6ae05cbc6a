// dbftool: creates the demo database, dumps a table, checks a table and its
// order bag, and rebuilds order bags.
//
// Exit status: 0 success, 1 `check` found a disagreement, 2 bad usage or an
// error (the message names the file and the fault), 3 `check` found no
// fault but could not check every tag.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "runtime/tables/file_replace.h"
#include "runtime/tables/index_bag.h"
#include "runtime/tables/table_builtins.h"
#include "runtime/tables/work_area_set.h"
#include "tools/code_page_text.h"
#include "tools/demo_database.h"
#include "tools/field_text.h"
#include "tools/table_check.h"

namespace {

using rt::tables::Status;

// Printed on stdout for a first argument of --help or -h, which exits 0. It goes to stderr when no
// command is given (exit 2) or after an unknown command.
const char kUsage[] =
    "usage: dbftool COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  create-demo DIR [--records N] [--seed S] [--force]\n"
    "                                             make the demo database in DIR\n"
    "  dump TABLE [--bag BAG --order N] [--csv] [--raw]\n"
    "                                             print the records of a table\n"
    "  check TABLE [BAG]                          check TABLE and every tag of BAG against it\n"
    "  reindex TABLE BAG                          rebuild every tag of BAG from TABLE\n"
    "\n"
    "Run 'dbftool COMMAND --help' for the details of one command;\n"
    "'dbftool --version' prints the version.\n";

// The keys are also the list of commands main accepts. A command's text goes to stdout for --help
// anywhere in its arguments, and to stderr when the command returns -1 for bad usage.
const std::map<std::string, const char*> kCommandHelp = {
    {"create-demo",
     "usage: dbftool create-demo DIR [--records N] [--seed S] [--force]\n"
     "\n"
     "Creates the demo database in DIR: MORBREPT.DBF with N report\n"
     "records (default 1000) and its order bag MOR01.CDX (tags CASE_ID, STCOUNTY,\n"
     "EVENT, MMWR on MMWR_YEAR+MMWR_WEEK, REPT_DT on DTOS(REPT_DT)); MORBUPLD.DBF\n"
     "with N/5 upload records and MUP01.CDX (REPT_DT, MMWR, CASE_ID); and an empty\n"
     "SYSLOG.DBF.  Report dates fall in 2000-2025 in random order; about half the\n"
     "records carry wrong or blank MMWR values.  The same seed (default 1) gives\n"
     "the same files.  Each file is written under a temporary name and all are\n"
     "renamed into place only when all are complete, so a failure (a full disk)\n"
     "leaves the old files as they were.\n"
     "\n"
     "When DIR already holds any of these files (in any letter case), nothing is\n"
     "written and the exit status is 2, unless --force is given: then the old\n"
     "files are replaced, and a copy of one of them in another letter case is\n"
     "removed once the new database is in place.\n"},
    {"dump",
     "usage: dbftool dump TABLE [--bag BAG --order N] [--csv] [--raw]\n"
     "\n"
     "Prints every record of TABLE: record number, deletion mark (*), then\n"
     "every field, in record order or along order N (number or tag name) of\n"
     "BAG.  Without --csv a line is 'RECNO [*] | field | field ...'.\n"
     "\n"
     "  --csv   comma-separated values with a header line RECNO,DELETED,<field\n"
     "          names>; a value holding a comma, a double quote, CR or LF is\n"
     "          put in double quotes, with its quotes doubled.  Lines end in LF.\n"
     "  --raw   text as stored in the table's code page, not converted\n"
     "\n"
     "Fields: C as stored without trailing blanks; N and F as stored, trimmed;\n"
     "D as YYYY-MM-DD; L as T, F or nothing (not set); M, G and P as the\n"
     "block number in the memo file (its text is not read); I as an integer;\n"
     "Y as currency with 4 decimals; T as YYYY-MM-DD HH:MM:SS[.mmm]; B as a\n"
     "number (an 8-byte double) or, in the classic dialects, a block number.\n"
     "An empty value shows as nothing.  A field of a type dump does not know,\n"
     "or a value that is not one of its type, is shown in hex (0x...) with a\n"
     "warning on stderr.\n"
     "\n"
     "Text is written as UTF-8, converted from the code page the table's\n"
     "header names (an unmarked table is code page 1252).  When that code\n"
     "page cannot be converted, the text is written as stored, with a warning.\n"
     "\n"
     "A tag whose key expression cannot be computed for TABLE (it names\n"
     "columns the table does not have) is still walked along its stored\n"
     "keys, with a warning.  Exit status 0, or 2 on an error.\n"},
    {"check",
     "usage: dbftool check TABLE [BAG]\n"
     "\n"
     "Checks what a reader relies on: that the table's header counts as many\n"
     "records as the file holds; that BAG's tag directory is sound and names\n"
     "each tag once; that every tag's tree is sound (node formats, key order,\n"
     "sibling links, interior keys bounding their children); and that every\n"
     "tag holds exactly the keys its expression and FOR condition give for the\n"
     "table's records, each record once, in order.  Prints one line for the\n"
     "table, the directory and each tag, with the first fault found.  A tag\n"
     "whose key expression cannot be computed for TABLE (it names columns the\n"
     "table does not have) is reported NOT CHECKABLE, with the reason: only\n"
     "its tree and record numbers are checked.  Exit status 0 when all is\n"
     "sound; 1 when a fault is found; 3 when no fault is found but a tag was\n"
     "not checkable; 2 when a file is too damaged to open (the message names\n"
     "the file and the fault).  A tag missing from the bag cannot be told\n"
     "from one never made.\n"},
    {"reindex",
     "usage: dbftool reindex TABLE BAG\n"
     "\n"
     "Rebuilds every tag of BAG (same names, keys, FOR conditions and flags)\n"
     "from the records of TABLE into a new bag beside it, which replaces BAG only\n"
     "when every tag is built; after a failure (a full disk) BAG is left as it\n"
     "was.  Needs both files exclusively.\n"},
};

// Whether stderr is a terminal; set at the start of main and read only by Progress.
bool g_tty = false;

// The statics carry the last phase and percent across calls, so a call that changes neither prints
// nothing, and a total of 0 counts as 100%. On a terminal one line is redrawn after a carriage
// return and ended at 100%. Otherwise a line is printed for a new phase, at 100%, or when the
// percent enters another quarter: within one phase, 24 then 26 prints 26, while 26 then 49 prints
// nothing.
void Progress(const std::string& phase, uint64_t done, uint64_t total) {
  static std::string last_phase;
  static int last_percent = -1;
  int percent = total ? static_cast<int>(done * 100 / total) : 100;
  if (phase == last_phase && percent == last_percent) return;
  if (g_tty) {
    std::fprintf(stderr, "\r%-14s %3d%%", phase.c_str(), percent);
    if (percent == 100) std::fputc('\n', stderr);
  } else if (phase != last_phase || percent == 100 || percent / 25 != last_percent / 25) {
    std::fprintf(stderr, "%s %d%%\n", phase.c_str(), percent);
  }
  last_phase = phase;
  last_percent = percent;
}

// Runs `fn` with runtime errors turned into a message; false on an error.
bool Protected(const std::function<void()>& fn) {
  // The chain is gathered only because RunProtected takes it; only the message is printed.
  std::string message;
  std::vector<rt::ChainEntry> chain;
  if (rt::RunProtected(fn, &message, &chain)) return true;
  std::fprintf(stderr, "dbftool: %s\n", message.c_str());
  return false;
}

// RFC 4180 quoting: a value holding a comma, a quote, CR or LF is quoted,
// its quotes doubled.
std::string Csv(const std::string& s) {
  // a"b becomes "a""b"; text needing no quotes is returned as is.
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Prints each warning once, on stderr.
class Warnings {
 public:
  explicit Warnings(std::string file) : file_(std::move(file)) {}
  // Deduplicates by exact text within one Warnings, so a fault repeated on every record is printed
  // once per dump.
  void Note(const std::string& warning) {
    if (seen_.insert(warning).second) {
      std::fprintf(stderr, "dbftool: %s: %s\n", file_.c_str(), warning.c_str());
    }
  }

 private:
  std::string file_;
  std::set<std::string> seen_;
};

// Opens TABLE in a new area (and BAG when given); returns the area.
rt::tables::WorkArea* UseTable(const std::string& table, const std::string& bag,
                               bool exclusive) {
  // The last two DBUSEAREA arguments are both the opposite of `exclusive`. The bag, when given, is
  // added in the same area, and the area returned is whatever is current after these calls.
  rt::Call("DBUSEAREA", {true, rt::Value(), rt::Value(table), rt::Value(), !exclusive, !exclusive});
  if (!bag.empty()) rt::Call("ORDLISTADD", {rt::Value(bag)});
  return rt::tables::WorkAreaSet::Get().Current();
}

// Returns -1 for bad usage, so that main prints the command's help. A second table name, an
// unknown flag, or --bag or --order without a value each end parsing with -1. --order needs --bag,
// while --bag alone walks the table in record order.
int Dump(const std::vector<std::string>& args) {
  std::string table, bag, order;
  bool csv = false, raw = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv") csv = true;
    else if (args[i] == "--raw") raw = true;
    else if (args[i] == "--bag" && i + 1 < args.size()) bag = args[++i];
    else if (args[i] == "--order" && i + 1 < args.size()) order = args[++i];
    else if (table.empty() && args[i][0] != '-') table = args[i];
    else return -1;
  }
  if (table.empty() || (!order.empty() && bag.empty())) return -1;
  bool ok = Protected([&] {
    rt::tables::WorkArea* a = UseTable(table, bag, false);
    Warnings warnings(a->table().name());
    if (!order.empty()) {
      char* end = nullptr;
      // Only a string that is wholly a decimal number is taken as an order number: "2" selects
      // order 2, while "2a" or "CASE_ID" is looked up as a tag name. Either way the result must
      // lie between 1 and order_count, so "0" or an unknown name raises.
      long n = std::strtol(order.c_str(), &end, 10);
      rt::Value which = *end == '\0' ? rt::Value(static_cast<int>(n)) : rt::Value(order);
      int number = which.is_number() ? static_cast<int>(n) : a->FindOrder(order);
      if (number < 1 || number > a->order_count()) {
        rt::Raise(rt::ErrorInfo{"bag has no order " + order, "dump", {}, "TABLES", rt::kErrArgument, 0,
                                0, bag});
      }
      rt::Call("ORDSETFOCUS", {which});
      const rt::tables::Order& o = a->order(number);
      // A tag whose key cannot be computed is still walked, along the keys it already holds.
      if (!o.unusable.empty()) {
        warnings.Note("tag " + o.name + ": its " + o.unusable +
                      "; the records follow the tag's stored keys");
      }
    } else {
      rt::Call("ORDSETFOCUS", {0});
    }
    dbftool::CodePageText code_page(a->table().header().code_page);
    if (!raw && !code_page.problem().empty()) {
      warnings.Note(code_page.problem() + "; text is written as stored");
    }
    // A field's text as UTF-8 (or as stored with --raw).
    auto text_of = [&](const dbftool::FieldText& v) {
      if (raw || !v.from_record) return v.text;
      std::string out;
      if (!code_page.AppendUtf8(v.text, &out) && code_page.problem().empty()) {
        warnings.Note("some text does not convert from code page " +
                      std::to_string(code_page.code_page()) + "; it is written as stored");
      }
      return out;
    };
    // fwrite writes the line's exact bytes, NULs included, with no format processing.
    auto put = [](const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); };
    const auto& fields = a->table().fields();
    if (csv) {
      std::string line = "RECNO,DELETED";
      // Field names are converted like field text, then quoted when needed.
      for (const auto& f : fields) line += "," + Csv(text_of({f.name, true, ""}));
      put(line + "\n");
    }
    rt::Call("DBGOTOP");
    uint64_t n = 0;
    while (!a->eof()) {
      // A deleted record 12 starts "12 *" as text and "12,*" as CSV. When it is not deleted these
      // are "12  " and "12,", so plain lines line up at the first bar.
      std::string line = csv ? std::to_string(a->recno()) + "," + (a->Deleted() ? "*" : "")
                             : std::to_string(a->recno()) + (a->Deleted() ? " *" : "  ");
      for (const auto& f : fields) {
        const dbftool::FieldText v = dbftool::RenderField(f, a->record_bytes().data());
        if (!v.warning.empty()) warnings.Note(v.warning);
        if (csv) {
          line += ',';
          line += Csv(text_of(v));
        } else {
          line += " | ";
          line += text_of(v);
        }
      }
      put(line + "\n");
      rt::Call("DBSKIP");
      // Reports once every 65536 records, measured against the table's record count.
      if (++n % 65536 == 0) Progress("dump", n, a->RecordCount());
    }
    rt::Call("DBCLOSEALL");
  });
  // Output is flushed and checked here, outside Protected. A failed write (a closed pipe, a full
  // disk) therefore gives exit status 2 even when every record was walked.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "dbftool: writing the dump of %s failed: %s\n", table.c_str(),
                 std::strerror(errno));
    return 2;
  }
  return ok ? 0 : 2;
}

// Takes TABLE and an optional BAG, nothing more. verdict starts as a fault, but a raised error
// returns 2 before verdict is read. kSound gives 0, kNotCheckable 3 and kFault 1.
int Check(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return -1;
  dbftool::Verdict verdict = dbftool::Verdict::kFault;
  bool ok = Protected([&] {
    rt::tables::WorkArea* a = UseTable(args[0], args.size() > 1 ? args[1] : "", false);
    rt::Call("ORDSETFOCUS", {0});
    verdict = dbftool::CheckArea(*a, Progress);
    rt::Call("DBCLOSEALL");
  });
  if (!ok) return 2;
  switch (verdict) {
    case dbftool::Verdict::kSound:
      return 0;
    case dbftool::Verdict::kNotCheckable:
      return 3;
    case dbftool::Verdict::kFault:
      break;
  }
  return 1;
}

// The tags of the bag at `path` (names, keys, FOR conditions, flags), read
// without a lock: the caller holds the bag locked.
Status ReadTags(const std::string& path, std::vector<rt::tables::TagInfo>* tags) {
  // Each step runs only when the one before it succeeded, so the first failing status is returned
  // and `tags` is left untouched.
  rt::tables::OpenOptions o;
  o.read_only = true;
  o.lock = rt::tables::LockMode::kNone;
  std::unique_ptr<rt::tables::File> file;
  Status s = rt::tables::OpenPosixFile(path, o, &file);
  std::unique_ptr<rt::tables::IndexBag> bag;
  if (s.ok()) s = rt::tables::IndexBag::Open(std::move(file), true, &bag);
  if (s.ok()) *tags = bag->tags();
  return s;
}

// Never returns, so the code after each call runs only on success.
[[noreturn]] void RaiseReindex(const Status& s, int code, const std::string& path) {
  rt::Raise(rt::ErrorInfo{s.message(), "reindex", {}, "TABLES", code, 0, 0, path});
}

// The new bag is built beside the old one and renamed over it only when
// every tag is in it and durable, so a failure (a full disk, a key that
// cannot be evaluated) leaves the old bag exactly as it was.
int Reindex(const std::vector<std::string>& args) {
  // The steps run in a fixed order. The table is opened exclusively without its bag, BAG is
  // resolved against the table's folder, Begin takes the bag, and its tags are read. Each tag is
  // built into the temporary path, the areas are committed, the area's bags are closed, and only
  // then is the replacement committed. Any failure raises, leaves Protected and falls through to
  // the rollback below.
  if (args.size() != 2) return -1;
  std::unique_ptr<rt::tables::FileReplacement> replacement;
  bool ok = Protected([&] {
    rt::tables::WorkArea* a = UseTable(args[0], "", true);
    const std::string path =
        rt::tables::ResolveTablePath(args[1], ".cdx", rt::tables::DirectoryOf(a->table().name()));
    replacement = std::make_unique<rt::tables::FileReplacement>(rt::tables::PosixFileSystem(), path);
    // Held exclusively until the new bag is in place: nobody may use it meanwhile.
    Status s = replacement->Begin();
    // A bag locked by another program is reported as a lock error; any other failure is reported
    // as an open error.
    if (!s.ok()) RaiseReindex(s, s.IsLocked() ? rt::kErrLock : rt::kErrOpen, path);
    std::vector<rt::tables::TagInfo> tags;
    s = ReadTags(path, &tags);
    if (!s.ok()) RaiseReindex(s, s.IsCorruption() ? rt::kErrCorrupt : rt::kErrOpen, path);
    for (const auto& t : tags) {
      // The hook captures the loop's tag by reference. It is cleared after the loop, and again
      // after Protected, because a raise inside the loop skips the first clearing.
      rt::tables::SetProgressHook([&t](uint64_t done, uint64_t total) {
        Progress("tag " + t.name, done, total);
      });
      // A key that does not evaluate for this table (a bag made for another
      // one) is reported with its tag.
      std::string why;
      std::vector<rt::ChainEntry> chain;
      // A runtime error raised while the key or FOR expression is evaluated is caught here and
      // becomes a status that names the tag, rather than ending the command with the bare error.
      if (!rt::RunProtected(
              [&] {
                s = a->CreateOrder(replacement->temp_path(), t.name, t.key_expression, nullptr,
                                   t.unique, t.for_expression, t.descending);
              },
              &why, &chain)) {
        s = Status::InvalidArgument(
            "tag " + t.name, "key '" + t.key_expression + "'" +
                                 (t.for_expression.empty() ? "" : " (FOR '" + t.for_expression + "')") +
                                 " cannot be computed for this table: " + why);
      }
      // The status that the replacement's Failure returns is the one reported.
      if (!s.ok()) RaiseReindex(replacement->Failure(s), rt::kErrWrite, path);
      std::printf("tag %-10s built\n", t.name.c_str());
    }
    rt::tables::SetProgressHook(nullptr);
    // The new bag's bytes reach its file with the commit; closing the
    // area's bags releases it.
    s = rt::tables::WorkAreaSet::Get().CommitAll();
    if (s.ok()) s = a->ClearBags();
    if (!s.ok()) RaiseReindex(replacement->Failure(s), rt::kErrWrite, path);
    s = replacement->Commit();
    if (!s.ok()) RaiseReindex(s, rt::kErrWrite, path);
    std::printf("%s rebuilt (%zu tags)\n", path.c_str(), tags.size());
    rt::Call("DBCLOSEALL");
  });
  rt::tables::SetProgressHook(nullptr);
  // After a failure, whatever was written of the new bag is undone (the
  // table was only read); then the temporary file goes.
  if (!ok) (void)rt::tables::RollbackAllAreas(nullptr);
  // Destroyed after the rollback. It is still null when the table failed to open before it was
  // made.
  replacement.reset();
  return ok ? 0 : 2;
}

// The files of the demo database.
const char* const kDemoFiles[] = {"MORBREPT.DBF", "MOR01.CDX", "MORBUPLD.DBF", "MUP01.CDX",
                                  "SYSLOG.DBF"};

// The unsigned char cast keeps toupper defined for bytes above 127.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The names of the files in `dir` that are a demo database file in any
// letter case.  False (with `error`) when `dir` exists but cannot be listed;
// a missing `dir` holds none.
bool DemoFilesIn(const std::string& dir, std::vector<std::string>* names, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return true;
    *error = dir + ": " + ec.message();
    return false;
  }
  // A name matches when its upper-case form equals a demo file's name, so "mor01.cdx" counts. An
  // error partway through the listing returns false, with `names` holding what was read so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string upper = Upper(name);
    for (const char* f : kDemoFiles) {
      if (upper == f) names->push_back(name);
    }
  }
  if (ec) {
    *error = dir + ": " + ec.message();
    return false;
  }
  // Sorted so that the list in the refusal message comes out in a fixed order.
  std::sort(names->begin(), names->end());
  return true;
}

// Bad usage (no folder, an unknown flag, a flag without its value) returns -1 for main's help
// text, while a bad value prints its own message and exits 2. A value must be all digits, so "12a"
// and "" are refused, and --records is also refused above 100000000.
int CreateDemo(const std::vector<std::string>& args) {
  dbftool::DemoOptions options;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--force") {
      force = true;
    } else if ((args[i] == "--records" || args[i] == "--seed") && i + 1 < args.size()) {
      char* end = nullptr;
      unsigned long long v = std::strtoull(args[i + 1].c_str(), &end, 10);
      if (*end != '\0' || args[i + 1].empty() || (args[i] == "--records" && v > 100000000ull)) {
        std::fprintf(stderr, "dbftool: bad value for %s: %s\n", args[i].c_str(), args[i + 1].c_str());
        return 2;
      }
      if (args[i] == "--records") options.records = static_cast<uint32_t>(v);
      else options.seed = v;
      ++i;
    } else if (options.dir.empty() && args[i][0] != '-') {
      options.dir = args[i];
    } else {
      return -1;
    }
  }
  if (options.dir.empty()) return -1;
  // An existing database is only replaced on request: a mistyped folder
  // must not cost someone their tables.
  std::vector<std::string> existing;
  std::string error;
  if (!DemoFilesIn(options.dir, &existing, &error)) {
    std::fprintf(stderr, "dbftool: %s\n", error.c_str());
    return 2;
  }
  if (!existing.empty() && !force) {
    std::string list;
    for (const auto& n : existing) list += (list.empty() ? "" : ", ") + n;
    std::fprintf(stderr,
                 "dbftool: %s already holds a database (%s); nothing was written.  Add --force "
                 "to replace it.\n",
                 options.dir.c_str(), list.c_str());
    return 2;
  }
  // Demo generation reports through Progress directly, and order building through the hook under
  // the phase "  tag".
  options.progress = Progress;
  rt::tables::SetProgressHook([](uint64_t done, uint64_t total) { Progress("  tag", done, total); });
  Status s;
  // A runtime error raised inside is printed by Protected, and a failure returned as a status is
  // printed just below; both exit 2.
  bool ok = Protected([&] { s = dbftool::CreateDemoDatabase(options); });
  if (!ok) return 2;
  if (!s.ok()) {
    std::fprintf(stderr, "dbftool: %s\n", s.ToString().c_str());
    return 2;
  }
  // The new files are in place under their upper-case names.  An old copy
  // in another letter case would stay beside its new file, and a name
  // written in that case would still open the old one, so it goes.
  for (const auto& n : existing) {
    // Names exactly as in kDemoFiles were replaced in place and stay. Only copies in another
    // letter case are removed: an old "mor01.cdx" goes once MOR01.CDX exists.
    if (std::find(std::begin(kDemoFiles), std::end(kDemoFiles), n) != std::end(kDemoFiles)) continue;
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(options.dir) / n, ec);
    if (ec) {
      std::fprintf(stderr, "dbftool: %s/%s: the old file could not be removed: %s\n",
                   options.dir.c_str(), n.c_str(), ec.message().c_str());
      return 2;
    }
  }
  // Uploads are records / 5, rounded down: 1000 gives 200, and 4 gives 0.
  std::printf("demo database written to %s (%u reports, %u uploads)\n", options.dir.c_str(),
              options.records, options.records / 5);
  return 0;
}

}  // namespace

// --help, -h and --version count only as the first argument, and a command's --help anywhere after
// it wins over parsing its arguments. The runtime is set up only after these checks, so help and
// version output never touch it. Data files are resolved against the current folder.
int main(int argc, char** argv) {
  g_tty = isatty(2);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs("dbftool " MORB_VERSION "\n", stdout);
    return 0;
  }
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  auto help = kCommandHelp.find(command);
  if (help == kCommandHelp.end()) {
    std::fprintf(stderr, "dbftool: unknown command '%s'\n\n%s", command.c_str(), kUsage);
    return 2;
  }
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(help->second, stdout);
    return 0;
  }
  rt::InitRuntime();
  rt::RegisterTableBuiltins();
  rt::tables::SetDataDirectory(".");
  int rc = -1;
  if (command == "create-demo") rc = CreateDemo(args);
  else if (command == "dump") rc = Dump(args);
  else if (command == "check") rc = Check(args);
  else if (command == "reindex") rc = Reindex(args);
  // -1 means the command rejected its arguments; its help goes to stderr and the exit status is 2.
  if (rc == -1) {
    std::fputs(help->second, stderr);
    return 2;
  }
  return rc;
}
