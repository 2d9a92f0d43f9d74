// Fixtures of the BDD pass tests: small LUT netlists written as netlist text, a sub-netlist of
// all their gates, the cost the passes judge by, and a directory of the test's own for the dump
// files the passes write.
//
//   gwlut::CUT cut(gwlut::header(3, "m") + "lut 10 mask=0x8 : 1.0 2.0\noutput 30 \"o\" : 10.0\nend\n");
//   int before = cut.sub->compute_cost();
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"
#include "cfg_ini.h"
#include "cmp_facade.h"
#include "map_lut.h"
#include "opt_other_subnet.h"
#include "plat_fs.h"

namespace gwlut {

// The head of a netlist text named `name` with input pins 1..inputs named "i1"...
inline std::string header(int inputs, const char* name) {
  std::string s = "gwn 1\nnetlist \"";
  s += name;
  s += "\"\n";
  for (int i = 1; i <= inputs; ++i) s += "input " + std::to_string(i) + " \"i" + std::to_string(i) + "\"\n";
  return s;
}

// A netlist, its facade and a sub-netlist of all its gates.
struct CUT {
  std::unique_ptr<CDB_SGATE_NETLIST> nl;
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates;
  std::unique_ptr<OPT_OTHER_SUBNET> sub;
  explicit CUT(const std::string& text) {
    nl = cdb_read_netlist_string(text, "fixture");
    for (CDB_SGATE_NODE* n : nl->get_nodes())
      if (n->get_sgate_type() != CDB_SGATE_IO_ENUM) gates.push_back(n);
    sub = std::make_unique<OPT_OTHER_SUBNET>(nl.get(), &facade);
    sub->create_subnetlist(&gates);
  }
  // The copy in the sub-netlist of the parent's node with this id.
  CDB_SGATE_OTERM* head(uint32_t id) {
    for (CDB_SGATE_NODE* n : gates)
      if (n->get_id() == id) return sub->m_clone_map.at(n)->get_output_term(0);
    return nullptr;
  }
};

// The cost of the netlist's gates as one sub-netlist (0 without gates).
inline int cost_of(CDB_SGATE_NETLIST* nl) {
  CMP_FACADE_STANDIN facade;
  std::vector<CDB_SGATE_NODE*> gates;
  for (CDB_SGATE_NODE* n : nl->get_nodes())
    if (n->get_sgate_type() != CDB_SGATE_IO_ENUM) gates.push_back(n);
  if (gates.empty()) return 0;
  OPT_OTHER_SUBNET sub(nl, &facade);
  sub.create_subnetlist(&gates);
  return sub.compute_cost();
}

// A netlist as the host's mapper leaves it: every output terminal carries a mapping record.
inline std::unique_ptr<CDB_SGATE_NETLIST> mapped(const std::string& text) {
  std::unique_ptr<CDB_SGATE_NETLIST> nl = cdb_read_netlist_string(text, "fixture");
  nl->set_info_functions_and_allocate(map_ftm_allocate_transient_info, map_ftm_delete_transient_info);
  return nl;
}

inline int count_luts(const CDB_SGATE_NETLIST& nl) {
  int n = 0;
  for (CDB_SGATE_NODE* g : nl.get_nodes()) n += g->get_sgate_type() == CDB_SGATE_LUT_ENUM;
  return n;
}

// All that was written to the file, from its start.
inline std::string file_text(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

inline std::string read_file(const char* name) {
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The dump files of a pass land in a directory of the test's own, so that tests running side by
// side do not share them.
class SCRATCH_DIR {
 public:
  explicit SCRATCH_DIR(const char* prefix) : m_dir(plat_make_temp_dir(prefix)), m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(m_dir);
  }
  ~SCRATCH_DIR() {
    std::filesystem::current_path(m_old);
    std::filesystem::remove_all(m_dir);
  }
  SCRATCH_DIR(const SCRATCH_DIR&) = delete;
  SCRATCH_DIR& operator=(const SCRATCH_DIR&) = delete;

 private:
  std::string m_dir;
  std::filesystem::path m_old;
};

// A test with the host's LUT size set for its duration, run in a directory of its own (for the
// dump files); with reset_ini, the ini switches at their defaults before and after.
class LUT_DIR_TEST : public ::testing::Test {
 protected:
  LUT_DIR_TEST(unsigned lut_size, const char* dir_prefix, bool reset_ini)
      : m_lut_size(lut_size), m_prefix(dir_prefix), m_reset_ini(reset_ini) {}
  void SetUp() override {
    if (m_reset_ini) cfg_reset();
    m_saved = CDB_LUTMASK::max_num_inputs;
    CDB_LUTMASK::max_num_inputs = m_lut_size;
    m_dir = plat_make_temp_dir(m_prefix);
    ASSERT_FALSE(m_dir.empty());
    m_old_dir = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
  }
  void TearDown() override {
    CDB_LUTMASK::max_num_inputs = m_saved;
    std::filesystem::current_path(m_old_dir);
    std::filesystem::remove_all(m_dir);
    if (m_reset_ini) cfg_reset();
  }

 private:
  unsigned m_lut_size;
  const char* m_prefix;
  bool m_reset_ini;
  unsigned m_saved = 6;
  std::string m_dir;
  std::filesystem::path m_old_dir;
};

}  // namespace gwlut
