// Sea-of-MUX resynthesis for the sorvik fabric: a sea of 2:1 MUXes and two-input NAND gates
// grouped into ZLEs (one MUX and up to four small gates each) and composite cells, CZLEs, of at
// most six ZLEs. Every LUT and pellmar comb cell whose function is in the CZLE library stays; the
// others become 2:1 MUXes, LUTs of at most four inputs or library cells, and at the end every
// 2:1 MUX becomes a three-input LUT. The accumulation mode collects the functions the library
// lacks instead, costs them in ZLEs with the NAND packer and writes each as a Verilog cell.
//
// The whole pass lives in one OPT_SORVIK_RESYN built by the export opt_sea_of_mux.
// Files: "czle_lib.txt" (the library, under map_get_lib_from_file), "resyn_debug.txt" (verbose
// debug file), "CZLE_<inputs>_<zles>_<mask>_0.v" (new cells), "czle.txt" and "new_czle.txt"
// (small-CZLE dump), all in the working directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

class CMP_FACADE;
class DEV_DEVICE;
class OPT_OTHER_SUBNET;

enum REMAP_METHOD : uint32_t { REMAP_METHOD_MUX = 0, REMAP_METHOD_4LUT = 1, REMAP_METHOD_LIB_CELL = 2 };

class OPT_SORVIK_RESYN {
 public:
  static constexpr int k_max_lib_cells = 10000;
  static constexpr int k_line_size = 120;  // library lines hold at most 119 characters

  OPT_SORVIK_RESYN(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);
  ~OPT_SORVIK_RESYN();
  OPT_SORVIK_RESYN(const OPT_SORVIK_RESYN&) = delete;
  OPT_SORVIK_RESYN& operator=(const OPT_SORVIK_RESYN&) = delete;

  // The two modes.
  void run();
  void run_czle_accumulation();
  void dump_small_czles();

  // Library look-ups.
  bool find_in_library(CDB_SGATE_NODE* node, int32_t& num_ins, int32_t& num_zles);
  bool lookup_lib_cell(const CDB_LUTMASK& mask, int32_t& num_zles);
  void remove_dead_luts();

  // Pellmar comb cells.
  void compact_wys_inputs(CDB_SGATE_NODE* cell);
  void minimize_wys_mask(CDB_SGATE_NODE* cell);
  // New data input k is old data input perm[k].
  void permute_wys_inputs(CDB_SGATE_NODE* cell, const uint32_t* perm);

  // Subnets of one LUT or cell, turned into 2:1 MUXes.
  void build_lut_subnet(CDB_SGATE_NODE* lut, OPT_OTHER_SUBNET* subnet, bool mux_checks);
  void build_wys_subnet(CDB_SGATE_NODE* cell, OPT_OTHER_SUBNET* subnet, bool mux_checks);

  // ZLE count, NAND packing and placement.
  int count_zles(OPT_OTHER_SUBNET* subnet, bool lut_feeds_itself);
  int pack_nand_gates(CDB_SGATE_NETLIST* netlist, bool apply);
  void place_zles(OPT_OTHER_SUBNET* subnet, std::vector<CDB_SGATE_NODE*>* node_list);
  bool is_nand_packable(CDB_SGATE_NODE* a, int inv, bool fed_by_b, bool d0_internal, bool d1_internal,
                        bool fanout, bool shared);

  // Remaps.
  void prepare_lut(CDB_SGATE_NODE* lut);
  void minimize_lut_mask(CDB_SGATE_NODE* lut);
  void remap_lut_to_4luts(CDB_SGATE_NODE* lut);
  void remap_wys_to_4luts(CDB_SGATE_NODE* cell);
  void remap_wys_to_6luts(CDB_SGATE_NODE* cell);
  void split_6lut(CDB_SGATE_NODE* lut, bool unconditionally);
  bool lut_exceeds_czle(CDB_SGATE_NODE* lut);
  void remap_lut_to_lib_cells(CDB_SGATE_NODE* lut);
  void remap_wys_to_lib_cells(CDB_SGATE_NODE* cell);
  void cover_muxes_with_lib_cells(OPT_OTHER_SUBNET* subnet);
  void remap_muxes_to_luts(CDB_SGATE_NETLIST* netlist);

  // The Verilog file of a new cell (mask reduced to its inputs).
  void write_czle_verilog(const CDB_LUTMASK& mask, OPT_OTHER_SUBNET* subnet, int32_t num_zles);

  // Fields in this order.
  CDB_SGATE_NETLIST* m_netlist;
  CMP_FACADE* m_facade;
  uint16_t* m_perm_table;
  DEV_DEVICE* m_device;
  int32_t m_max_czle_zles;
  std::map<uint64_t, int32_t> m_perm_index[7];
  std::map<uint64_t, int32_t> m_perm_known[7];
  std::map<uint64_t, int32_t> m_mask_count[7];
  std::map<uint64_t, int32_t> m_mask_inputs[7];
  std::map<uint64_t, int32_t> m_mask_zles[7];
  bool m_use_comp_edge;
  bool m_remap_unclusterable_6lut_first;
  bool m_minimize_mask;
  bool m_czle_accum_mode;
  bool m_pack_nand_gates;
  bool m_verbose;
  uint32_t m_remap_method;
  bool m_map_subnet_to_lib_cells;
  bool m_is_sorvik_family;
  FILE* m_resyn_debug_file;
  std::vector<uint32_t> m_perm;
  std::vector<CDB_SGATE_ITERM*> m_iterm_scratch;
  bool m_lib_loaded;
  int32_t m_num_of_lib_cell;
  std::vector<CDB_LUTMASK> m_lib_mask;
  std::vector<int32_t> m_lib_zles;

 private:
  void load_library_file();
  // The permutation row (old input i to new input row[i]) that brings a reduced mask to its
  // canonical form, from the cache or computed on first meeting.
  const uint16_t* canonical_row(const CDB_LUTMASK& reduced);
  void verify_canonical_mask(const CDB_LUTMASK& canonical);
  void remap_wys_cell(CDB_SGATE_NODE* cell);
  void materialize_inversions(CDB_SGATE_NETLIST* netlist);
  void place_zle_gates(std::vector<CDB_SGATE_NODE*>& gates);
  void remap_lut_with_4lut_mapper(CDB_SGATE_NODE* node, bool is_lut, unsigned max_inputs);
  void remap_to_lib_cells(CDB_SGATE_NODE* node, bool is_lut);
  void debug_print(const char* title) const;
};

// Export: sea-of-MUX resynthesis of a netlist.
void opt_sea_of_mux(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade);

// The mask over the inputs it depends on, in their order; kept receives their old positions.
CDB_LUTMASK opt_sorvik_reduce_mask(const CDB_LUTMASK& mask, std::vector<unsigned>* kept);
// Mask text: 2 inputs one hex digit, 3 two, 4 four, 5 eight, else the host's value text.
void opt_mask_to_hex(const CDB_LUTMASK& mask, std::string& text);

// One line of a cell file ("czle_lib.txt", "czle.txt"): input count, hexadecimal mask, ZLE
// count. Returns 1 for a cell (lines below two inputs too, for the caller to skip), 0 for a blank
// line, -1 with the problem for a malformed one. Words are bounded by the line size.
int opt_sorvik_parse_cell_line(const char* line, bool line_too_long, int& num_ins, std::string& word,
                               uint64_t& value, int& num_zles, std::string& problem);
// Reads one line of at most size - 1 characters; a longer line is read to its end and flagged.
bool opt_sorvik_read_line(FILE* f, char* line, int size, bool& too_long);
// A malformed cell-file line: an internal error naming the file and the line.
[[noreturn]] void opt_sorvik_bad_cell_line(const char* file, int line, const std::string& problem);

// LUT preparation steps.
void opt_fold_constant_lut_inputs(CDB_SGATE_NODE* lut);
void opt_absorb_inverted_lut_inputs(OPT_SORVIK_RESYN* ctx, CDB_SGATE_NODE* lut);
void opt_absorb_inverted_lut_input(CDB_SGATE_ITERM* iterm);
int opt_merge_duplicate_lut_inputs(CDB_SGATE_NODE* lut);
void opt_compact_lut_inputs(CDB_SGATE_NODE* lut);
void opt_absorb_output_inversion(OPT_OTHER_SUBNET* subnet);
CDB_SGATE_OTERM* opt_create_lut_from_cut(const CDB_LUTMASK& mask, const std::vector<CDB_SGATE_OTERM*>& leaves,
                                         CDB_SGATE_NETLIST* netlist);
int opt_subnet_input_metric(OPT_OTHER_SUBNET* subnet);

// Packing helpers.
CDB_SGATE_NODE* opt_mux_to_nand(CDB_SGATE_NODE* mux, CDB_SGATE_NETLIST* netlist);
void opt_copy_zle_index(const CDB_SGATE_NODE* from, CDB_SGATE_NODE* to);
CDB_SGATE_NODE* opt_insert_inverter_before(CDB_SGATE_ITERM* iterm, CDB_SGATE_NETLIST* netlist);
CDB_SGATE_NODE* opt_insert_inverter_after(CDB_SGATE_OTERM* oterm, CDB_SGATE_NETLIST* netlist);
bool opt_gate_fed_by(const CDB_SGATE_NODE* gate, const CDB_SGATE_NODE* node);
int opt_count_inverted_data_inputs(const CDB_SGATE_NODE* gate);
bool opt_lut_feeds_itself(const CDB_SGATE_NODE* lut);
void opt_push_output_inversion_into_muxes(CDB_SGATE_NETLIST* netlist);
void opt_normalize_subnet_muxes(CDB_SGATE_NETLIST* netlist);
