// dbftool: creates the demo database, dumps a table, checks a table and its
// order bag, and rebuilds order bags.
//
// Exit status: 0 success, 1 `check` found a disagreement, 2 bad usage or an
// error (the message names the file and the fault).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/api/runtime.h"
#include "runtime/api/tables.h"
#include "runtime/tables/file_replace.h"
#include "runtime/tables/index_bag.h"
#include "runtime/tables/table_builtins.h"
#include "runtime/tables/work_area_set.h"
#include "tools/demo_database.h"
#include "tools/table_check.h"

namespace {

using rt::tables::Status;

const char kUsage[] =
    "usage: dbftool COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  create-demo DIR [--records N] [--seed S]   make the demo database in DIR\n"
    "  dump TABLE [--bag BAG --order N] [--csv]   print the records of a table\n"
    "  check TABLE [BAG]                          check TABLE and every tag of BAG against it\n"
    "  reindex TABLE BAG                          rebuild every tag of BAG from TABLE\n"
    "\n"
    "Run 'dbftool COMMAND --help' for the details of one command.\n";

const std::map<std::string, const char*> kCommandHelp = {
    {"create-demo",
     "usage: dbftool create-demo DIR [--records N] [--seed S]\n"
     "\n"
     "Creates (replacing) the demo database in DIR: MORBREPT.DBF with N report\n"
     "records (default 1000) and its order bag MOR01.CDX (tags CASE_ID, STCOUNTY,\n"
     "EVENT, MMWR on MMWR_YEAR+MMWR_WEEK, REPT_DT on DTOS(REPT_DT)); MORBUPLD.DBF\n"
     "with N/5 upload records and MUP01.CDX (REPT_DT, MMWR, CASE_ID); and an empty\n"
     "SYSLOG.DBF.  Report dates fall in 2000-2025 in random order; about half the\n"
     "records carry wrong or blank MMWR values.  The same seed (default 1) gives\n"
     "the same files.  Each file is written under a temporary name and all are\n"
     "renamed into place only when all are complete, so a failure (a full disk)\n"
     "leaves the old files as they were.\n"},
    {"dump",
     "usage: dbftool dump TABLE [--bag BAG --order N] [--csv]\n"
     "\n"
     "Prints every record of TABLE (record number, deletion mark, fields), in\n"
     "record order or along order N (number or tag name) of BAG.  --csv writes\n"
     "comma-separated values with a header line.\n"},
    {"check",
     "usage: dbftool check TABLE [BAG]\n"
     "\n"
     "Checks what a reader relies on: that the table's header counts as many\n"
     "records as the file holds; that BAG's tag directory is sound and names\n"
     "each tag once; that every tag's tree is sound (node formats, key order,\n"
     "sibling links, interior keys bounding their children); and that every\n"
     "tag holds exactly the keys its expression and FOR condition give for the\n"
     "table's records, each record once, in order.  Prints one line for the\n"
     "table, the directory and each tag, with the first fault found.  Exit\n"
     "status 1 when a fault is found; 2 when a file is too damaged to open (the\n"
     "message names the file and the fault).  A tag missing from the bag cannot\n"
     "be told from one never made.\n"},
    {"reindex",
     "usage: dbftool reindex TABLE BAG\n"
     "\n"
     "Rebuilds every tag of BAG (same names, keys, FOR conditions and flags)\n"
     "from the records of TABLE into a new bag beside it, which replaces BAG only\n"
     "when every tag is built; after a failure (a full disk) BAG is left as it\n"
     "was.  Needs both files exclusively.\n"},
};

bool g_tty = false;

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
  std::string message;
  std::vector<rt::ChainEntry> chain;
  if (rt::RunProtected(fn, &message, &chain)) return true;
  std::fprintf(stderr, "dbftool: %s\n", message.c_str());
  return false;
}

std::string FieldText(const rt::Value& v) {
  if (v.is_string()) {
    std::string s = v.str();
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  if (v.is_number()) return rt::NumberToText(v.num());
  if (v.is_date()) {
    if (v.date().empty()) return "";
    std::string d = rt::DateToDtos(v.date());
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
  }
  if (v.is_logical()) return v.logical() ? "T" : "F";
  return "";
}

std::string Csv(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Opens TABLE in a new area (and BAG when given); returns the area.
rt::tables::WorkArea* UseTable(const std::string& table, const std::string& bag,
                               bool exclusive) {
  rt::Call("DBUSEAREA", {true, rt::Value(), rt::Value(table), rt::Value(), !exclusive, !exclusive});
  if (!bag.empty()) rt::Call("ORDLISTADD", {rt::Value(bag)});
  return rt::tables::WorkAreaSet::Get().Current();
}

int Dump(const std::vector<std::string>& args) {
  std::string table, bag, order;
  bool csv = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--csv") csv = true;
    else if (args[i] == "--bag" && i + 1 < args.size()) bag = args[++i];
    else if (args[i] == "--order" && i + 1 < args.size()) order = args[++i];
    else if (table.empty() && args[i][0] != '-') table = args[i];
    else return -1;
  }
  if (table.empty() || (!order.empty() && bag.empty())) return -1;
  bool ok = Protected([&] {
    rt::tables::WorkArea* a = UseTable(table, bag, false);
    if (!order.empty()) {
      char* end = nullptr;
      long n = std::strtol(order.c_str(), &end, 10);
      rt::Value which = *end == '\0' ? rt::Value(static_cast<int>(n)) : rt::Value(order);
      int number = which.is_number() ? static_cast<int>(n) : a->FindOrder(order);
      if (number < 1 || number > a->order_count()) {
        rt::Raise(rt::ErrorInfo{"bag has no order " + order, "dump", {}, "TABLES", rt::kErrArgument, 0,
                                0, bag});
      }
      rt::Call("ORDSETFOCUS", {which});
    } else {
      rt::Call("ORDSETFOCUS", {0});
    }
    const auto& fields = a->table().fields();
    if (csv) {
      std::printf("RECNO,DELETED");
      for (const auto& f : fields) std::printf(",%s", Csv(f.name).c_str());
      std::printf("\n");
    }
    rt::Call("DBGOTOP");
    uint64_t n = 0;
    while (!a->eof()) {
      std::string line = csv ? std::to_string(a->recno()) + "," + (a->Deleted() ? "*" : "")
                             : std::to_string(a->recno()) + (a->Deleted() ? " *" : "  ");
      for (int i = 0; i < a->field_count(); ++i) {
        std::string text = FieldText(a->GetField(i));
        line += csv ? "," + Csv(text) : " | " + text;
      }
      std::puts(line.c_str());
      rt::Call("DBSKIP");
      if (++n % 65536 == 0) Progress("dump", n, a->RecordCount());
    }
    rt::Call("DBCLOSEALL");
  });
  return ok ? 0 : 2;
}

int Check(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return -1;
  bool sound = false;
  bool ok = Protected([&] {
    rt::tables::WorkArea* a = UseTable(args[0], args.size() > 1 ? args[1] : "", false);
    rt::Call("ORDSETFOCUS", {0});
    sound = dbftool::CheckArea(*a, Progress);
    rt::Call("DBCLOSEALL");
  });
  if (!ok) return 2;
  return sound ? 0 : 1;
}

// The tags of the bag at `path` (names, keys, FOR conditions, flags), read
// without a lock: the caller holds the bag locked.
Status ReadTags(const std::string& path, std::vector<rt::tables::TagInfo>* tags) {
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

[[noreturn]] void RaiseReindex(const Status& s, int code, const std::string& path) {
  rt::Raise(rt::ErrorInfo{s.message(), "reindex", {}, "TABLES", code, 0, 0, path});
}

// The new bag is built beside the old one and renamed over it only when
// every tag is in it and durable, so a failure (a full disk, a key that
// cannot be evaluated) leaves the old bag exactly as it was.
int Reindex(const std::vector<std::string>& args) {
  if (args.size() != 2) return -1;
  std::unique_ptr<rt::tables::FileReplacement> replacement;
  bool ok = Protected([&] {
    rt::tables::WorkArea* a = UseTable(args[0], "", true);
    const std::string path =
        rt::tables::ResolveTablePath(args[1], ".cdx", rt::tables::DirectoryOf(a->table().name()));
    replacement = std::make_unique<rt::tables::FileReplacement>(rt::tables::PosixFileSystem(), path);
    // Held exclusively until the new bag is in place: nobody may use it meanwhile.
    Status s = replacement->Begin();
    if (!s.ok()) RaiseReindex(s, s.IsLocked() ? rt::kErrLock : rt::kErrOpen, path);
    std::vector<rt::tables::TagInfo> tags;
    s = ReadTags(path, &tags);
    if (!s.ok()) RaiseReindex(s, s.IsCorruption() ? rt::kErrCorrupt : rt::kErrOpen, path);
    for (const auto& t : tags) {
      rt::tables::SetProgressHook([&t](uint64_t done, uint64_t total) {
        Progress("tag " + t.name, done, total);
      });
      s = a->CreateOrder(replacement->temp_path(), t.name, t.key_expression, nullptr, t.unique,
                         t.for_expression, t.descending);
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
  replacement.reset();
  return ok ? 0 : 2;
}

int CreateDemo(const std::vector<std::string>& args) {
  dbftool::DemoOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--records" || args[i] == "--seed") && i + 1 < args.size()) {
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
  options.progress = Progress;
  rt::tables::SetProgressHook([](uint64_t done, uint64_t total) { Progress("  tag", done, total); });
  Status s;
  bool ok = Protected([&] { s = dbftool::CreateDemoDatabase(options); });
  if (!ok) return 2;
  if (!s.ok()) {
    std::fprintf(stderr, "dbftool: %s\n", s.ToString().c_str());
    return 2;
  }
  std::printf("demo database written to %s (%u reports, %u uploads)\n", options.dir.c_str(),
              options.records, options.records / 5);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_tty = isatty(2);
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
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
  if (rc == -1) {
    std::fputs(help->second, stderr);
    return 2;
  }
  return rc;
}
