// gwhost: the stand-in host synthesis program. It reads a netlist, configures the family, the ini
// switches and the project options, runs the library's rounds, and writes the netlist, the
// messages, the debug log and a summary.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cdb_yosys_json.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "gen_debug.h"
#include "gen_profiler.h"
#include "gwhost_rounds.h"
#include "msg_internal_error.h"
#include "msg_service.h"
#include "rtl_family_info.h"
#include "sim_equiv.h"

namespace {

const char* k_usage =
    "usage: gwhost [options] NETLIST\n"
    "       gwhost equiv NETLIST_A NETLIST_B\n"
    "\n"
    "Reads NETLIST (.gwn netlist file, .json netlist written by yosys write_json, or .blif),\n"
    "runs the optimisation rounds asked for, and prints the messages and a summary.\n"
    "\n"
    "options:\n"
    "  -o FILE             write the resulting netlist (.gwn or .blif, chosen by extension)\n"
    "  --family F          device family, by number or by name (see --list-families)\n"
    "  --lut-size K        LUT size of the netlist database (default: the family's, else 6)\n"
    "  --ini FILE          load ini switches from FILE (key=value lines)\n"
    "  -D KEY=VALUE        set one ini switch (repeatable; after --ini files)\n"
    "  -P NUMBER=VALUE     set a project option by number (repeatable), e.g. -P 496=86\n"
    "  --pass N            run the round with pass number N (repeatable, run in order):\n"
    "                      0 first, 1 revisit, 2 final, 3 sweep only, 4 functional simulation\n"
    "  --standard          run the standard rounds: --pass 0 --pass 1 --pass 2\n"
    "  --single-hier       run the single-hierarchy entry instead of the rounds\n"
    "  --top NAME          top module of a .json netlist\n"
    "  --hierarchy NAME    instance name of the hierarchy (default: top)\n"
    "  --debug-log FILE    write the library's debug lines to FILE\n"
    "  --debug-level N     debug level of the log (default 2)\n"
    "  --no-summary        print no summary\n"
    "  --list-families     print the device-family table and exit\n"
    "  -h, --help          print this help\n"
    "\n"
    "equiv compares two netlists by simulation (outputs matched by name) and prints the\n"
    "first difference; it exits 0 when they agree, 1 when they differ, 2 on errors.\n";

struct OPTIONS {
  std::string m_input;
  std::string m_output;
  std::string m_family;
  int m_lut_size = 0;
  std::vector<std::string> m_ini_files;
  std::vector<std::string> m_settings;
  std::vector<std::string> m_project_options;
  std::vector<int> m_passes;
  bool m_single_hier = false;
  std::string m_top;
  std::string m_hierarchy = "top";
  std::string m_debug_log;
  int m_debug_level = 2;
  bool m_summary = true;
};

bool ends_with(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::unique_ptr<CDB_SGATE_NETLIST> read_any(const std::string& path, const std::string& top) {
  if (ends_with(path, ".json")) return cdb_read_yosys_json_file(path, top);
  if (ends_with(path, ".blif")) return cdb_read_blif_file(path);
  return cdb_read_netlist_file(path);
}

void write_any(const CDB_SGATE_NETLIST* nl, const std::string& path, const std::string& hier) {
  if (ends_with(path, ".blif")) cdb_write_blif_file(nl, path);
  else cdb_write_netlist_file(nl, path, hier);
}

int fail(const std::string& text) {
  std::fprintf(stderr, "gwhost: %s\n", text.c_str());
  return 2;
}

bool parse_args(int argc, char** argv, OPTIONS& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto int_value = [&](int& out) {
      std::string v;
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end) {
        error = "option " + a + " needs a number, not '" + v + "'";
        return false;
      }
      out = static_cast<int>(n);
      return true;
    };
    std::string v;
    if (a == "-o") {
      if (!value(o.m_output)) return false;
    } else if (a == "--family") {
      if (!value(o.m_family)) return false;
    } else if (a == "--lut-size") {
      if (!int_value(o.m_lut_size)) return false;
      if (o.m_lut_size < 2 || o.m_lut_size > 6) {
        error = "--lut-size must lie between 2 and 6";
        return false;
      }
    } else if (a == "--ini") {
      if (!value(v)) return false;
      o.m_ini_files.push_back(v);
    } else if (a == "-D") {
      if (!value(v)) return false;
      o.m_settings.push_back(v);
    } else if (a.rfind("-D", 0) == 0 && a.size() > 2) {
      o.m_settings.push_back(a.substr(2));
    } else if (a == "-P") {
      if (!value(v)) return false;
      o.m_project_options.push_back(v);
    } else if (a == "--pass") {
      int p = 0;
      if (!int_value(p)) return false;
      o.m_passes.push_back(p);
    } else if (a == "--standard") {
      o.m_passes.insert(o.m_passes.end(), {0, 1, 2});
    } else if (a == "--single-hier") {
      o.m_single_hier = true;
    } else if (a == "--top") {
      if (!value(o.m_top)) return false;
    } else if (a == "--hierarchy") {
      if (!value(o.m_hierarchy)) return false;
    } else if (a == "--debug-log") {
      if (!value(o.m_debug_log)) return false;
    } else if (a == "--debug-level") {
      if (!int_value(o.m_debug_level)) return false;
    } else if (a == "--no-summary") {
      o.m_summary = false;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a + " (see --help)";
      return false;
    } else if (o.m_input.empty()) {
      o.m_input = a;
    } else {
      error = "more than one netlist given ('" + o.m_input + "' and '" + a + "')";
      return false;
    }
  }
  if (o.m_input.empty()) {
    error = "no netlist given (see --help)";
    return false;
  }
  return true;
}

void print_families() {
  std::printf("%-6s %-12s %-4s %s\n", "code", "name", "lut", "carry");
  for (const RTL_FAMILY_TRAITS& f : rtl_family_table())
    std::printf("%-6u %-12s %-4u %u\n", f.m_family, f.m_name, f.m_lut_size, f.m_carry);
}

void print_summary(const std::vector<std::pair<std::string, unsigned>>& before,
                   const std::vector<std::pair<std::string, unsigned>>& after, unsigned nodes_before,
                   unsigned nodes_after, double seconds) {
  std::map<std::string, std::pair<unsigned, unsigned>> rows;
  for (auto& [k, n] : before) rows[k].first = n;
  for (auto& [k, n] : after) rows[k].second = n;
  std::printf("Summary\n  %-24s %10s %10s\n", "kind", "before", "after");
  for (auto& [k, v] : rows) std::printf("  %-24s %10u %10u\n", k.c_str(), v.first, v.second);
  std::printf("  %-24s %10u %10u\n", "total", nodes_before, nodes_after);
  std::printf("  time %.3f s\n", seconds);
}

int run(const OPTIONS& o) {
  auto t0 = std::chrono::steady_clock::now();
  std::string err;
  for (const std::string& f : o.m_ini_files)
    if (!cfg_load_ini_file(f.c_str(), &err)) return fail(err);
  for (const std::string& s : o.m_settings)
    if (!cfg_parse_setting(s.c_str(), &err)) return fail("-D " + s + ": " + err);

  CMP_FACADE_STANDIN facade(0, o.m_hierarchy);
  unsigned lut_size = 6;
  if (!o.m_family.empty()) {
    const RTL_FAMILY_TRAITS* fam = rtl_find_family_by_name(o.m_family.c_str());
    if (!fam) return fail("unknown device family '" + o.m_family + "' (see --list-families)");
    facade.set_device_family(fam->m_family);
    if (fam->m_lut_size) lut_size = fam->m_lut_size;
  }
  if (o.m_lut_size) lut_size = static_cast<unsigned>(o.m_lut_size);
  CDB_LUTMASK::max_num_inputs = lut_size;
  for (const std::string& p : o.m_project_options)
    if (!facade.parse_project_option(p.c_str(), &err)) return fail("-P " + p + ": " + err);

  if (!o.m_debug_log.empty()) {
    if (!gen_debug_open(o.m_debug_log.c_str())) return fail("cannot open debug log " + o.m_debug_log);
    gen_debug_set_level(o.m_debug_level);
  }

  std::unique_ptr<CDB_SGATE_NETLIST> nl = read_any(o.m_input, o.m_top);
  std::string problem = cdb_check_netlist(nl.get());
  if (!problem.empty()) return fail(o.m_input + ": invalid netlist: " + problem);

  auto before = cdb_count_nodes_by_kind(nl.get());
  unsigned nodes_before = nl->get_node_count();

  CDB_SGATE_HIERARCHY hierarchy(o.m_hierarchy);
  hierarchy.set_netlist(nl.release());
  bool ok = gwhost_run_rounds(&facade, &hierarchy, o.m_passes, o.m_single_hier);

  std::fputs(msg_format_log().c_str(), stdout);
  CDB_SGATE_NETLIST* result = hierarchy.get_netlist();
  problem = cdb_check_netlist(result);
  if (!problem.empty()) return fail("the rounds left an invalid netlist: " + problem);
  if (!o.m_output.empty()) write_any(result, o.m_output, o.m_hierarchy);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (o.m_summary)
    print_summary(before, cdb_count_nodes_by_kind(result), nodes_before, result->get_node_count(),
                  seconds);
  gen_debug_close();
  return ok && msg_count_posted(MSG_POST_ERROR) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
      std::fputs(k_usage, stdout);
      return 0;
    }
    if (argc >= 2 && !std::strcmp(argv[1], "--list-families")) {
      print_families();
      return 0;
    }
    if (argc >= 2 && !std::strcmp(argv[1], "equiv")) {
      if (argc != 4) return fail("equiv takes two netlists");
      const SIM_EQUIV_VERDICT v = sim_equiv_files(argv[2], argv[3],
                                                  [](const std::string& path) { return read_any(path, ""); });
      std::cout << v.m_text;
      return v.m_exit_code;
    }
    OPTIONS o;
    std::string error;
    if (!parse_args(argc, argv, o, error)) return fail(error);
    return run(o);
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    return fail(e.what());
  }
}
