// Yosys JSON import: modules, ports and nets into pins, cells into sgates, instances flattened.
//
// Every bit is a signal: a net (with an inversion) or a constant. A net is a Yosys net of one module
// instance or the output of a node made here; it is driven by an output terminal, by another signal
// (wires, inverters, width extension and instance ports cost no gate), or by nothing (then it reads
// as GND). Nodes are made cell by cell; their inputs are connected at the end, when every net has
// its driver, so cells may come in any order and feedback through registers needs no care.
#include "cdb_yosys_json.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cdb_yosys_json_mem.h"
#include "json_lite.h"

namespace {

// A bit: a net with an inversion, or (net == k_const) the constant `inv`.
constexpr int32_t k_const = -1;
// A SIG left at its defaults is {k_const, false}, which equals k_gnd, so a bit that no branch
// assigns reads 0.
struct SIG {
  int32_t net = k_const;
  bool inv = false;
  // Flipping `inv` works on constants too: ~k_gnd is {k_const, true}, which is k_vcc. Handlers can
  // therefore invert an operand without asking first whether it is tied off.
  SIG operator~() const { return {net, !inv}; }
  bool is_const() const { return net == k_const; }
};
const SIG k_gnd{k_const, false};
const SIG k_vcc{k_const, true};
using SIGV = std::vector<SIG>;

// A net leaves DRV_NONE at most once: drive() refuses a net that has a driver, and import_top()
// makes the same check before it gives a net to an input pin. resolve() stops at DRV_OTERM and
// DRV_NONE and follows DRV_ALIAS.
enum DRIVER_KIND : uint8_t { DRV_NONE, DRV_OTERM, DRV_ALIAS };

// Nets refer to one another by index into m_nets, because the vector grows during the import and a
// pointer to an element would not survive that. Each module instance has its own map from the
// file's bit numbers to these indexes, so the same number in two instances means two nets.
struct NET {
  // For a black box output this stays null between drive_box_output(), which sets DRV_OTERM, and
  // finish_black_boxes(), which builds the node. The pointer must not be used before that.
  CDB_SGATE_OTERM* oterm = nullptr;  // DRV_OTERM
  SIG alias;                         // DRV_ALIAS: the net carries this signal
  DRIVER_KIND drv = DRV_NONE;
  // The shortcut is right as long as drivers no longer change. A chain that ended at an undriven
  // net is stored as a constant, and a driver added to that net afterwards would not be seen, so
  // resolve() belongs after the last drive().
  bool resolved = false;  // alias already points at an output terminal's net or a constant
  // Set while resolve() has the net on its current path. Meeting a marked net again means the
  // chain runs in a circle.
  bool visiting = false;
  // record_netnames() fills this before the cells of the same module are read, because
  // build_registers() and build_latches() look at it on the Q net while they make the node.
  char init = 'x';            // power-up value from an "init" attribute
  uint8_t name_rank = 255;    // 0 top output port, 1 public name, 2 hidden name
  int32_t name_id = -1;       // best name (in the importer's name text), none when -1
  // It stays -1 on a net driven by a top-level input pin, which is how drive() knows to say "an
  // input port" when it reports a second driver.
  int32_t driver_cell = -1;   // index into the driver names, for messages
};

// Where the importer is: file and the cell being read, for messages.
struct CELL_CTX {
  std::string name;  // with the instance prefix
  std::string type;
  unsigned line = 0;
  // Null in contexts that outlive the cell, such as those of black boxes and RAM blocks. These
  // serve for messages and drive(); find_param() and port() need the value to be set.
  const JSON_LITE_VALUE* json = nullptr;
  std::unordered_map<int64_t, int32_t>* local = nullptr;  // Yosys bit number -> net
};

using LOCAL_MAP = std::unordered_map<int64_t, int32_t>;

class YOSYS_JSON_IMPORTER;
using CELL_HANDLER = void (YOSYS_JSON_IMPORTER::*)(CELL_CTX&);

struct CELL_ENTRY {
  const char* type;
  CELL_HANDLER handler;
};

// One object serves one import. run() opens the document, import_top() and import_body() walk the
// hierarchy and fill m_nets, m_pending and m_registers, and run_document() then finishes the black
// boxes, connects the waiting inputs and names the registers. The tables are not emptied
// afterwards and the netlist is moved out, so take a new object for each file.
class YOSYS_JSON_IMPORTER {
 public:
  explicit YOSYS_JSON_IMPORTER(std::string file) : m_file(std::move(file)) {}

  std::unique_ptr<CDB_SGATE_NETLIST> run(const std::string& text, const std::string& top);
  std::unique_ptr<CDB_SGATE_NETLIST> run(std::istream& in, const std::string& top);

  // Cell handlers (one per family of cell types; the table below maps type names to them).
  void cell_unary(CELL_CTX& c);
  void cell_bitwise(CELL_CTX& c);
  void cell_reduce(CELL_CTX& c);
  void cell_logic(CELL_CTX& c);
  void cell_arith(CELL_CTX& c);
  void cell_compare(CELL_CTX& c);
  void cell_shift(CELL_CTX& c);
  void undefined_where(CELL_CTX& c, SIGV& v, const std::function<SIGV(const SIGV&, const std::string&)>& shift,
                       unsigned wa, unsigned wb, bool sb);
  void cell_mux(CELL_CTX& c);
  void cell_pmux(CELL_CTX& c);
  void cell_bmux(CELL_CTX& c);
  void cell_lut(CELL_CTX& c);
  void cell_gate(CELL_CTX& c);
  void cell_ff(CELL_CTX& c);
  void cell_gate_ff(CELL_CTX& c);
  void cell_latch(CELL_CTX& c);
  void cell_gate_latch(CELL_CTX& c);
  void cell_no_clock(CELL_CTX& c);
  void cell_memory(CELL_CTX& c);
  // An instance of a module the file does not define, or of a module marked blackbox (or
  // whitebox): module is that module, or null.
  void cell_black_box(CELL_CTX& c, const JSON_LITE_VALUE* module);
  void finish_black_boxes();

 private:
  [[noreturn]] void fail(const CELL_CTX& c, const std::string& reason) const {
    throw CDB_IMPORT_ERROR(m_file, c.line, c.name, reason, c.type);
  }
  [[noreturn]] void fail_at(unsigned line, const std::string& reason) const {
    throw CDB_IMPORT_ERROR(m_file, line, "", reason);
  }

  // Modules and instances.
  const JSON_LITE_VALUE& object_member(const JSON_LITE_VALUE& v, const char* key, const CELL_CTX* c,
                                       bool required_object = true) const;
  std::string choose_top(const std::string& top) const;
  void import_top(const std::string& name);
  void import_body(const JSON_LITE_VALUE& mod, const std::string& prefix, LOCAL_MAP& local,
                   std::vector<std::string>& stack);
  void import_instance(CELL_CTX& c, const JSON_LITE_VALUE& sub, std::vector<std::string>& stack);
  void record_netnames(const JSON_LITE_VALUE& mod, const std::string& prefix, LOCAL_MAP& local);
  void import_cell(CELL_CTX& c);

  // Bits and nets.
  int32_t new_net() {
    // This may move the whole vector. A NET& taken earlier must not be used after a call to this
    // or to anything that calls it: sig_of(), local_net(), parse_bits() and the node builders.
    // build_registers() and build_latches() depend on reading qn.init before they make new nets.
    m_nets.emplace_back();
    return static_cast<int32_t>(m_nets.size() - 1);
  }
  // The net is made at the first sight of its number, whether that is a port, a netname, a reader
  // or the driver. Later uses of the number in the same instance find the same index.
  int32_t local_net(LOCAL_MAP& local, int64_t id) {
    auto it = local.find(id);
    if (it != local.end()) return it->second;
    int32_t n = new_net();
    local.emplace(id, n);
    return n;
  }
  SIG parse_bit(const JSON_LITE_VALUE& v, LOCAL_MAP& local, const CELL_CTX* c, unsigned line);
  SIGV parse_bits(const JSON_LITE_VALUE& v, LOCAL_MAP& local, const CELL_CTX* c, unsigned line);
  // Each call makes a new net, so call it once for a terminal. For registers the index matters:
  // m_registers keeps the net made here, and name_registers() looks for names by that index.
  SIG sig_of(CDB_SGATE_OTERM* t) {
    int32_t n = new_net();
    m_nets[n].drv = DRV_OTERM;
    m_nets[n].oterm = t;
    return {n, false};
  }
  void drive(const CELL_CTX& c, SIG y, SIG value);
  // The length of y decides: bits missing from v read GND and surplus bits of v are dropped. With
  // 4 bits in y and 2 in v, y[2] and y[3] get k_gnd.
  void drive_vec(const CELL_CTX& c, const SIGV& y, const SIGV& v) {
    for (size_t i = 0; i < y.size(); ++i) drive(c, y[i], i < v.size() ? v[i] : k_gnd);
  }
  // The signal is stored as it stands and resolved in run_document(), so it may name a net that
  // has no driver yet.
  void connect(CDB_SGATE_ITERM* t, SIG s) { m_pending.emplace_back(t, s); }
  SIG resolve(SIG s);
  void name_net(int32_t net, const std::string& name, uint8_t rank);
  void name_registers();
  static std::string bit_name(const std::string& base, unsigned width, unsigned i, int64_t offset, bool upto);

  // Parameters and ports.
  const JSON_LITE_VALUE* find_param(const CELL_CTX& c, const char* name) const;
  std::string param_bits(const CELL_CTX& c, const char* name, bool required = true) const;  // LSB first
  int64_t param_int(const CELL_CTX& c, const char* name) const;
  bool param_bool(const CELL_CTX& c, const char* name, bool dflt) const;
  unsigned param_width(const CELL_CTX& c, const char* name) const;
  SIGV port(CELL_CTX& c, const char* name, int64_t width);
  void check_ports(const CELL_CTX& c, std::initializer_list<const char*> names) const;
  static SIGV extend(const SIGV& v, unsigned width, bool sign);

  // Node builders; each returns the signal of the new node's output.
  template <class T>
  T* add(T* node) {
    m_netlist->add_node(node);
    return node;
  }
  SIG gate(CDB_COMB_TYPE type, const SIGV& ins, const std::string& name);
  SIG reduce(CDB_COMB_TYPE type, const SIGV& ins, const std::string& name);  // no gate for 0 or 1 input
  SIG mux2(SIG d0, SIG d1, SIG sel, const std::string& name);
  CDB_SGATE_OPERATOR* op(unsigned kind, const std::string& name);
  void op_in(CDB_SGATE_OPERATOR* o, unsigned port_type, const SIGV& bits);
  SIGV op_out(CDB_SGATE_OPERATOR* o, unsigned port_type, unsigned width);
  SIGV adder(const SIGV& a, const SIGV& b, SIG cin, const std::string& name);
  SIGV shifter(unsigned kind, const SIGV& data, const SIGV& dist, SIG fill, const std::string& name);
  SIG lut(const std::string& bits, const SIGV& ins, const std::string& name);

  // What a register cell type asks for; a true polarity means active high. cell_ff() and
  // cell_gate_ff() set at most one of has_arst, has_srst, has_setclr and has_aload, and
  // build_registers() relies on that: the clear and preset pair and the ADATA input each have room
  // for one source.
  struct FF_FORM {
    bool clk_pol = true;
    bool has_en = false, en_pol = true;
    bool has_arst = false, arst_pol = true;
    std::string arst_value;
    // With srst_gated_by_en a disabled register ignores its synchronous reset. Without it the
    // reset also acts while the enable is off.
    bool has_srst = false, srst_pol = true, srst_gated_by_en = false;
    std::string srst_value;
    bool has_setclr = false, set_pol = true, clr_pol = true;
    bool has_aload = false, aload_pol = true;
  };
  void build_registers(CELL_CTX& c, const FF_FORM& f, unsigned width, const char* pd, const char* pq,
                       const char* pclk, const char* pen, const char* parst, const char* psrst,
                       const char* pset, const char* pclr, const char* paload, const char* pad);

  // A latch cell: which controls it has and their polarities; absent ones are inactive.
  struct LATCH_FORM {
    bool has_d = true, has_en = true, en_pol = true;
    bool has_arst = false, arst_pol = true;
    std::string arst_value;  // LSB first
    bool has_setclr = false, set_pol = true, clr_pol = true;
  };
  void build_latches(CELL_CTX& c, const LATCH_FORM& l, unsigned width, const char* pd, const char* pq,
                     const char* pen, const char* parst, const char* pset, const char* pclr);
  void check_port_set(const CELL_CTX& c, const std::vector<const char*>& ports) const;

  std::string m_file;
  // Cells and netnames stay in the file until they are imported: a million-cell design's tree
  // would take ten times the memory of its netlist.
  std::unique_ptr<JSON_LITE_DOCUMENT> m_doc;
  // Points into the tree held by m_doc, so the document must live as long as the import does.
  const JSON_LITE_VALUE* m_modules = nullptr;
  std::unique_ptr<CDB_SGATE_NETLIST> run_document(const std::string& top);
  std::unique_ptr<CDB_SGATE_NETLIST> run_checked(const std::string& top);
  // The members of a module's cells or netnames, from the file; an object read more than
  // k_tree_after times (a module with many instances) is read into a tree once and kept, since
  // by then its instances hold many times the tree's memory.
  static constexpr unsigned k_tree_after = 32;
  // Kept per object, with the address of its value in the document as the key. That address stays
  // the same because the document's tree is not rebuilt during the import.
  struct READS {
    unsigned m_count = 0;
    std::unique_ptr<JSON_LITE_VALUE> m_tree;
  };
  std::unordered_map<const JSON_LITE_VALUE*, READS> m_reads;
  // Objects that are not deferred go straight to the document. For a deferred one, reads 1 to 32
  // go to the text, the 33rd fills m_tree, and that read and the later ones walk the tree. A
  // caller must not count on a member's value living longer than the call of `fn`.
  void members(const JSON_LITE_VALUE& obj, const JSON_LITE_DOCUMENT::MEMBER_FN& fn) {
    if (!obj.is_deferred()) return m_doc->for_each_member(obj, fn);
    READS& r = m_reads[&obj];  // stays in place when the map grows in a nested call
    if (!r.m_tree && ++r.m_count > k_tree_after) r.m_tree = std::make_unique<JSON_LITE_VALUE>(m_doc->read(obj));
    m_doc->for_each_member(r.m_tree ? *r.m_tree : obj, fn);
  }
  std::unique_ptr<CDB_SGATE_NETLIST> m_netlist;
  std::vector<NET> m_nets;
  // Each input terminal with the signal it is to read. run_document() empties the list once the
  // drivers are complete.
  std::vector<std::pair<CDB_SGATE_ITERM*, SIG>> m_pending;
  // The names of the cells that drive nets, end to end (a string each would be most of a small
  // cell's memory).
  std::string m_driver_text;
  std::vector<size_t> m_driver_begin;
  // The best names of the nets so far, end to end, in the order they were chosen.
  std::string m_name_text;
  std::vector<size_t> m_name_begin;
  // The view points into m_name_text and goes stale as soon as name_net() appends to it, so copy
  // it before adding names. The end of a name is the start of the next one, or the end of the text
  // for the last.
  std::string_view net_name(const NET& n) const {
    if (n.name_id < 0) return {};
    size_t b = m_name_begin[n.name_id];
    size_t e = size_t(n.name_id) + 1 < m_name_begin.size() ? m_name_begin[n.name_id + 1] : m_name_text.size();
    return std::string_view(m_name_text).substr(b, e - b);
  }
  // Unlike net_name() this has no answer for -1: check driver_cell first. The view goes stale when
  // drive() stores another name.
  std::string_view driver_name(int32_t i) const {
    size_t b = m_driver_begin[i], e = size_t(i) + 1 < m_driver_begin.size() ? m_driver_begin[i + 1] : m_driver_text.size();
    return std::string_view(m_driver_text).substr(b, e - b);
  }
  // The keep and src attributes of a cell or netname (empty when it has neither), and whether
  // keep is on.
  std::vector<CDB_BLACK_BOX_VALUE> kept_attributes(const JSON_LITE_VALUE& owner, bool* keep) const;
  // An observer buffer on the signal: what it watches stays through the rounds.
  void observe(SIG s, const std::string& name) {
    // A constant has no driving node that could be lost, so there is nothing to watch.
    if (s.is_const()) return;
    auto* obs = add(new CDB_SGATE_BUFFER(name.empty() ? nullptr : name.c_str(), CDB_BUFFER_OBSERVER));
    connect(obs->get_input_term(0), s);
  }
  void keep_cell_outputs(const CELL_CTX& c);
  // Registers and latches made of cells with attributes, with the cell's name: the attributes
  // follow them to the names the nets give them.
  std::vector<std::pair<CDB_SGATE_NODE*, std::string>> m_attributed_registers;
  // The net is the one sig_of() made for the node's output. That is where resolve() ends for each
  // wire carrying the register's value, so comparing indexes is enough to find its names.
  std::vector<std::pair<CDB_SGATE_NODE*, int32_t>> m_registers;  // registers and latches, and the
                                                                 // net of their output
  // Black boxes are built once every other driver is known, so that ports of unknown direction
  // can be told apart: a port whose bits something else drives is an input.
  struct BOX_PORT {
    std::string name;
    int dir = -1;            // 0 input, 1 output, -1 to be inferred
    SIGV bits;
    std::string kept;        // per bit: '.', or the constant the file gave
    std::vector<int32_t> out_nets;  // an output's nets, driven by the terminals to come
  };
  struct BOX_PENDING {
    CELL_CTX ctx;
    bool declared = false;
    std::vector<BOX_PORT> ports;
    std::vector<CDB_BLACK_BOX_VALUE> params, attrs;
  };
  std::vector<BOX_PENDING> m_boxes;
  void drive_box_output(BOX_PENDING& b, BOX_PORT& p);
  // Memory cells of the module instance being read, built into RAM blocks after its cells.
  std::vector<YJ_MEM_CELL> m_mem_cells;
  // This list is not emptied between instances. Handles are positions in it, so they stay valid
  // while instances nest.
  std::vector<SIG> m_mem_bits;  // the bits of their connections, from handle 3 on
  void build_memories(const JSON_LITE_VALUE& mod, const std::string& prefix);
  // Handles below 3 are reserved for constants, and an undefined bit reads GND like YJ_MEM_GND.
  // The first real bit has handle 3 and sits at m_mem_bits[0].
  SIG mem_sig(uint32_t h) const { return h == YJ_MEM_VCC ? k_vcc : h < 3 ? k_gnd : m_mem_bits[h - 3]; }
};

// Cell types and their handlers: one list, read once into a map.
const CELL_ENTRY k_cells[] = {
    {"$not", &YOSYS_JSON_IMPORTER::cell_unary},
    {"$pos", &YOSYS_JSON_IMPORTER::cell_unary},
    {"$neg", &YOSYS_JSON_IMPORTER::cell_arith},
    {"$and", &YOSYS_JSON_IMPORTER::cell_bitwise},
    {"$or", &YOSYS_JSON_IMPORTER::cell_bitwise},
    {"$xor", &YOSYS_JSON_IMPORTER::cell_bitwise},
    {"$xnor", &YOSYS_JSON_IMPORTER::cell_bitwise},
    {"$reduce_and", &YOSYS_JSON_IMPORTER::cell_reduce},
    {"$reduce_or", &YOSYS_JSON_IMPORTER::cell_reduce},
    {"$reduce_xor", &YOSYS_JSON_IMPORTER::cell_reduce},
    {"$reduce_xnor", &YOSYS_JSON_IMPORTER::cell_reduce},
    {"$reduce_bool", &YOSYS_JSON_IMPORTER::cell_reduce},
    {"$logic_not", &YOSYS_JSON_IMPORTER::cell_reduce},
    {"$logic_and", &YOSYS_JSON_IMPORTER::cell_logic},
    {"$logic_or", &YOSYS_JSON_IMPORTER::cell_logic},
    {"$add", &YOSYS_JSON_IMPORTER::cell_arith},
    {"$sub", &YOSYS_JSON_IMPORTER::cell_arith},
    {"$mul", &YOSYS_JSON_IMPORTER::cell_arith},
    {"$lt", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$le", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$gt", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$ge", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$eq", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$ne", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$eqx", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$nex", &YOSYS_JSON_IMPORTER::cell_compare},
    {"$shl", &YOSYS_JSON_IMPORTER::cell_shift},
    {"$shr", &YOSYS_JSON_IMPORTER::cell_shift},
    {"$sshl", &YOSYS_JSON_IMPORTER::cell_shift},
    {"$sshr", &YOSYS_JSON_IMPORTER::cell_shift},
    {"$shift", &YOSYS_JSON_IMPORTER::cell_shift},
    {"$shiftx", &YOSYS_JSON_IMPORTER::cell_shift},
    {"$mux", &YOSYS_JSON_IMPORTER::cell_mux},
    {"$pmux", &YOSYS_JSON_IMPORTER::cell_pmux},
    {"$bmux", &YOSYS_JSON_IMPORTER::cell_bmux},
    {"$lut", &YOSYS_JSON_IMPORTER::cell_lut},
    {"$dff", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$dffe", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$adff", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$adffe", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$sdff", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$sdffe", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$sdffce", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$dffsr", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$dffsre", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$aldff", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$aldffe", &YOSYS_JSON_IMPORTER::cell_ff},
    {"$dlatch", &YOSYS_JSON_IMPORTER::cell_latch},
    {"$adlatch", &YOSYS_JSON_IMPORTER::cell_latch},
    {"$dlatchsr", &YOSYS_JSON_IMPORTER::cell_latch},
    {"$sr", &YOSYS_JSON_IMPORTER::cell_latch},
    {"$ff", &YOSYS_JSON_IMPORTER::cell_no_clock},
    {"$_FF_", &YOSYS_JSON_IMPORTER::cell_no_clock},
    {"$mem", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$mem_v2", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$memrd", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$memrd_v2", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$memwr", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$memwr_v2", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$meminit", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$meminit_v2", &YOSYS_JSON_IMPORTER::cell_memory},
    {"$_BUF_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_NOT_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_AND_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_NAND_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_OR_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_NOR_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_XOR_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_XNOR_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_ANDNOT_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_ORNOT_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_MUX_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_NMUX_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_MUX4_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_MUX8_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_MUX16_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_AOI3_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_OAI3_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_AOI4_", &YOSYS_JSON_IMPORTER::cell_gate},
    {"$_OAI4_", &YOSYS_JSON_IMPORTER::cell_gate},
};

// The map is built on the first call and shared by later imports; the language makes that
// initialisation run once even with several threads. emplace() keeps the first entry if a type
// name is listed twice.
const std::unordered_map<std::string, CELL_HANDLER>& cell_table() {
  static const std::unordered_map<std::string, CELL_HANDLER> table = [] {
    std::unordered_map<std::string, CELL_HANDLER> m;
    for (const CELL_ENTRY& e : k_cells) m.emplace(e.type, e.handler);
    return m;
  }();
  return table;
}

std::string int_text(int64_t v) { return std::to_string(v); }

// ---------------------------------------------------------------------------------------------
// Nets, bits and names
// ---------------------------------------------------------------------------------------------

SIG YOSYS_JSON_IMPORTER::parse_bit(const JSON_LITE_VALUE& v, LOCAL_MAP& local, const CELL_CTX* c,
                                   unsigned line) {
  // Real numbers such as 1.5 do not pass this test. They fall through to the message at the end,
  // which prints their value.
  if (v.is_integer()) {
    if (v.get_integer() < 0) {
      if (c) fail(*c, "negative bit number " + int_text(v.get_integer()));
      fail_at(line, "negative bit number " + int_text(v.get_integer()));
    }
    // Yosys numbers bits with 32-bit integers; a larger number is a damaged or made-up file.
    if (v.get_integer() > int64_t(0xFFFFFFFF)) {
      std::string reason = "bit number " + int_text(v.get_integer()) + " is past 4294967295 (2^32 - 1), the largest a bit may have";
      if (c) fail(*c, reason);
      fail_at(line, reason);
    }
    return {local_net(local, v.get_integer()), false};
  }
  // Undefined and floating bits both become GND here, and the difference is lost. cell_memory()
  // and cell_black_box() therefore look at the strings themselves where it matters to them.
  if (v.is_string()) {
    const std::string& s = v.get_string();
    if (s == "1") return k_vcc;
    if (s == "0" || s == "x" || s == "z") return k_gnd;
  }
  std::string what = v.is_string() ? "\"" + v.get_string() + "\"" : std::string(v.get_kind_phrase());
  if (v.is_number()) {
    std::ostringstream n;
    n << v.get_number();
    what = "the number " + n.str();
  }
  if (c) fail(*c, "invalid bit: " + what + " (expected a net number or \"0\", \"1\", \"x\", \"z\")");
  fail_at(line, "invalid bit: " + what + " (expected a net number or \"0\", \"1\", \"x\", \"z\")");
}

// The order of the array is kept, least significant bit first as Yosys writes it. A null `c` means
// the bits belong to a port or netname rather than a cell, and messages then use `line`.
SIGV YOSYS_JSON_IMPORTER::parse_bits(const JSON_LITE_VALUE& v, LOCAL_MAP& local, const CELL_CTX* c,
                                     unsigned line) {
  if (!v.is_array()) {
    if (c) fail(*c, std::string("bits must be an array, not ") + v.get_kind_phrase());
    fail_at(v.get_line(), std::string("bits must be an array, not ") + v.get_kind_phrase());
  }
  SIGV out;
  out.reserve(v.get_array().size());
  for (const JSON_LITE_VALUE& b : v.get_array()) out.push_back(parse_bit(b, local, c, line));
  return out;
}

// Makes y's net carry `value`. The inversion of y is not looked at, so y must be a plain bit as
// parse_bit() returns it. The call order of drivers does not matter, but a second driver on one
// net is an error.
void YOSYS_JSON_IMPORTER::drive(const CELL_CTX& c, SIG y, SIG value) {
  if (y.is_const()) return;  // an output bit tied off in the file drives nothing
  NET& n = m_nets[y.net];
  if (n.drv != DRV_NONE) {
    std::string other = n.driver_cell >= 0 ? "cell '" + std::string(driver_name(n.driver_cell)) + "'" : "an input port";
    fail(c, "net '" + (net_name(n).empty() ? "#" + int_text(y.net) : std::string(net_name(n))) + "' is already driven by " +
                other);
  }
  n.drv = DRV_ALIAS;
  n.alias = value;
  // A name is stored again only when it differs from the last one stored. A cell driving a 32-bit
  // output calls this 32 times in a row, so the 32 nets share one entry.
  if (m_driver_begin.empty() || driver_name(static_cast<int32_t>(m_driver_begin.size() - 1)) != c.name) {
    m_driver_begin.push_back(m_driver_text.size());
    m_driver_text += c.name;
  }
  n.driver_cell = static_cast<int32_t>(m_driver_begin.size() - 1);
}

// Follows alias chains to an output terminal's net or a constant, remembering the answer on the way.
SIG YOSYS_JSON_IMPORTER::resolve(SIG s) {
  // The nets walked through, each with the inversion that had built up on reaching it. The second
  // value is needed afterwards to work out what each net carries on its own.
  std::vector<std::pair<int32_t, bool>> path;  // net, inversion accumulated before it
  SIG cur = s;
  SIG result;
  for (;;) {
    if (cur.is_const()) {
      result = cur;
      break;
    }
    NET& n = m_nets[cur.net];
    if (n.drv == DRV_OTERM) {
      result = cur;
      break;
    }
    if (n.drv == DRV_NONE) {
      // The inversion is kept: an undriven net reads 0, and the same net behind one inverter reads
      // 1.
      result = {k_const, cur.inv};  // an undriven net reads as GND
      break;
    }
    if (n.resolved) {
      // Two inversions cancel, so they combine by exclusive or, which is what != does on bools.
      result = {n.alias.net, n.alias.inv != cur.inv};
      break;
    }
    if (n.visiting) {
      // The marks are taken off before the throw, so that they describe no path that has been
      // given up.
      for (auto& p : path) m_nets[p.first].visiting = false;
      fail_at(0, "net '" + (net_name(n).empty() ? "#" + int_text(cur.net) : std::string(net_name(n))) +
                     "' is driven by itself through wires and inverters only");
    }
    n.visiting = true;
    path.emplace_back(cur.net, cur.inv);
    cur = {n.alias.net, n.alias.inv != cur.inv};
  }
  // Writes the end of the chain into each net passed, so later walks take one step. Say s is ~n1,
  // n1 carries ~n2 and n2 carries output net 5. The path is (n1, true), (n2, false) and the result
  // {5, false}; n1 then stores {5, true} and n2 stores {5, false}.
  for (auto& p : path) {
    NET& n = m_nets[p.first];
    n.visiting = false;
    n.resolved = true;
    n.alias = {result.net, result.inv != p.second};
  }
  return result;
}

// Prefers the output port's name, then public over hidden names, then shorter, then smaller.
void YOSYS_JSON_IMPORTER::name_net(int32_t net, const std::string& name, uint8_t rank) {
  // Rank comes first, then length, then text order, so the winner does not depend on the order of
  // names in the file. Between public names "q" beats "q_next", but an output port called "q_out"
  // has rank 0 and beats both.
  NET& n = m_nets[net];
  const std::string_view cur = net_name(n);
  bool better = cur.empty() || rank < n.name_rank ||
                (rank == n.name_rank && (name.size() < cur.size() || (name.size() == cur.size() && name < cur)));
  if (better) {
    // A beaten name stays in m_name_text unused; the net just gets a new id. `cur` is a view into
    // that text, so the comparison has to be finished before the append below.
    n.name_id = static_cast<int32_t>(m_name_begin.size());
    m_name_begin.push_back(m_name_text.size());
    m_name_text += name;
    n.name_rank = rank;
  }
}

// A register takes the best name of the nets that carry its output uninverted (through wires and
// instance ports).
void YOSYS_JSON_IMPORTER::name_registers() {
  std::unordered_map<int32_t, int32_t> best;  // output net -> named net
  // This resolves each named net, so a ring of named wires that no gate reads is still found and
  // reported here.
  for (int32_t n = 0; n < static_cast<int32_t>(m_nets.size()); ++n) {
    if (net_name(m_nets[n]).empty()) continue;
    SIG r = resolve({n, false});
    // A name on an inverted net describes the opposite value, so giving it to the register would
    // mislead.
    if (r.is_const() || r.inv) continue;
    auto it = best.find(r.net);
    if (it == best.end()) {
      best.emplace(r.net, n);
      continue;
    }
    // The same order as in name_net(), now between different nets that carry one output: an output
    // port's name on a parent's wire beats the name that the register's own module uses.
    const NET& cur = m_nets[it->second];
    const NET& cand = m_nets[n];
    if (cand.name_rank < cur.name_rank ||
        (cand.name_rank == cur.name_rank &&
         (net_name(cand).size() < net_name(cur).size() ||
          (net_name(cand).size() == net_name(cur).size() && net_name(cand) < net_name(cur)))))
      it->second = n;
  }
  // A register with no named net keeps the name it was built with, the cell's name and the bit
  // index.
  for (auto& [reg, net] : m_registers) {
    auto it = best.find(net);
    if (it != best.end()) reg->set_string_name(std::string(net_name(m_nets[it->second])));
  }
}

std::string YOSYS_JSON_IMPORTER::bit_name(const std::string& base, unsigned width, unsigned i,
                                          int64_t offset, bool upto) {
  // A single bit gets no index, even when its wire has an offset.
  if (width == 1) return base;
  // With width 4 and offset 2, bit 0 is "[2]" and bit 3 is "[5]". With `upto` the numbering runs
  // the other way: bit 0 is 2 + 4 - 1 - 0, so "[5]", and bit 3 is "[2]".
  int64_t idx = upto ? offset + width - 1 - i : offset + i;
  return base + "[" + int_text(idx) + "]";
}

// ---------------------------------------------------------------------------------------------
// Parameters and ports
// ---------------------------------------------------------------------------------------------

const JSON_LITE_VALUE* YOSYS_JSON_IMPORTER::find_param(const CELL_CTX& c, const char* name) const {
  // A missing "parameters" object and a missing name both give null, so callers treat them alike.
  // A "parameters" of another kind is an error.
  const JSON_LITE_VALUE* params = c.json->find("parameters");
  if (!params) return nullptr;
  if (!params->is_object()) fail(c, "\"parameters\" must be an object");
  return params->find(name);
}

std::string YOSYS_JSON_IMPORTER::param_bits(const CELL_CTX& c, const char* name, bool required) const {
  // yj_param_bit_string() reports trouble through `problem`; it is turned into an import error
  // here because this is where the cell is known.
  const JSON_LITE_VALUE* p = find_param(c, name);
  if (!p) {
    if (required) fail(c, std::string("missing parameter ") + name);
    return "";
  }
  std::string problem;
  std::string out = yj_param_bit_string(*p, name, &problem);
  if (!problem.empty()) fail(c, problem);
  return out;
}

// Reads the bits as an unsigned number. Thirty-two 1 bits give 4294967295 and not -1, and
// param_width() then turns that down as too large.
int64_t YOSYS_JSON_IMPORTER::param_int(const CELL_CTX& c, const char* name) const {
  std::string bits = param_bits(c, name);
  int64_t v = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    char b = bits[i];
    if (b == 'x' || b == 'z') fail(c, std::string("parameter ") + name + " has undefined bits");
    if (b == '1') {
      // A 1 at bit 62 or above is refused, so the result is at most 2^62 - 1 and cannot become
      // negative. Zeros up there are accepted, since long parameters are often padded.
      if (i >= 62) fail(c, std::string("parameter ") + name + " is too large");
      v |= int64_t(1) << i;
    }
  }
  return v;
}

bool YOSYS_JSON_IMPORTER::param_bool(const CELL_CTX& c, const char* name, bool dflt) const {
  if (!find_param(c, name)) return dflt;
  return param_int(c, name) != 0;
}

unsigned YOSYS_JSON_IMPORTER::param_width(const CELL_CTX& c, const char* name) const {
  int64_t w = param_int(c, name);
  // Widths end at 16777216. That keeps the cast exact and leaves room for the 64-bit products that
  // cell_pmux() and cell_bmux() form from two widths.
  if (w > (1 << 24)) fail(c, std::string("parameter ") + name + " = " + int_text(w) + " is too large");
  return static_cast<unsigned>(w);
}

// Reads a port of the current cell and holds it to the width its parameters give. A negative width
// would accept what the file has. A port may be missing only when its width is 0; otherwise its
// absence is an error.
SIGV YOSYS_JSON_IMPORTER::port(CELL_CTX& c, const char* name, int64_t width) {
  const JSON_LITE_VALUE* conns = c.json->find("connections");
  const JSON_LITE_VALUE* p = conns && conns->is_object() ? conns->find(name) : nullptr;
  if (!p) {
    if (width == 0) return {};
    fail(c, std::string("missing connection of port ") + name);
  }
  SIGV v = parse_bits(*p, *c.local, &c, c.line);
  if (width >= 0 && static_cast<int64_t>(v.size()) != width)
    fail(c, std::string("port ") + name + " has " + int_text(static_cast<int64_t>(v.size())) +
                " bits where the parameters give " + int_text(width));
  return v;
}

// Refuses ports the handler does not know, since ignoring one would silently drop part of the
// cell's function. Ports that are absent are found later by port().
void YOSYS_JSON_IMPORTER::check_ports(const CELL_CTX& c, std::initializer_list<const char*> names) const {
  const JSON_LITE_VALUE* conns = c.json->find("connections");
  if (!conns) fail(c, "missing \"connections\"");
  if (!conns->is_object()) fail(c, "\"connections\" must be an object");
  for (const auto& m : conns->get_members()) {
    bool known = false;
    for (const char* n : names)
      if (m.first == n) known = true;
    if (!known) fail(c, "unexpected port " + m.first);
  }
}

// Cuts or pads to `width` at the most significant end. The 2-bit value 10 becomes 1110 with sign
// and 0010 without when extended to 4 bits; cut to 1 bit it is 0. An empty vector has no sign bit
// and is padded with GND.
SIGV YOSYS_JSON_IMPORTER::extend(const SIGV& v, unsigned width, bool sign) {
  SIGV out(v.begin(), v.begin() + std::min<size_t>(v.size(), width));
  SIG pad = sign && !v.empty() ? v.back() : k_gnd;
  while (out.size() < width) out.push_back(pad);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Node builders
// ---------------------------------------------------------------------------------------------

SIG YOSYS_JSON_IMPORTER::gate(CDB_COMB_TYPE type, const SIGV& ins, const std::string& name) {
  // Meant for two or more inputs; reduce() handles shorter lists. The inputs may carry inversions,
  // which end up on the input terminals.
  auto* g = add(new CDB_SGATE_COMB(name.c_str(), type));
  for (SIG s : ins) connect(g->create_input_term(), s);
  return sig_of(g->get_single_oterm());
}

SIG YOSYS_JSON_IMPORTER::reduce(CDB_COMB_TYPE type, const SIGV& ins, const std::string& name) {
  // With no inputs the result is the neutral value of the operation: 1 for AND, 0 for OR and XOR.
  // Zero-width operands reach this.
  if (ins.empty()) return type == CDB_COMB_AND ? k_vcc : k_gnd;
  if (ins.size() == 1) return ins[0];
  return gate(type, ins, name);
}

// `sel` at 0 passes d0 and at 1 passes d1. Yosys's A and B map onto them in that order.
SIG YOSYS_JSON_IMPORTER::mux2(SIG d0, SIG d1, SIG sel, const std::string& name) {
  auto* m = add(new CDB_SGATE_MUX(name.c_str()));
  connect(m->get_input_term(CDB_MUX_D0), d0);
  connect(m->get_input_term(CDB_MUX_D1), d1);
  connect(m->get_input_term(CDB_MUX_SEL), sel);
  return sig_of(m->get_single_oterm());
}

CDB_SGATE_OPERATOR* YOSYS_JSON_IMPORTER::op(unsigned kind, const std::string& name) {
  return add(new CDB_SGATE_OPERATOR(name.c_str(), kind));
}

void YOSYS_JSON_IMPORTER::op_in(CDB_SGATE_OPERATOR* o, unsigned port_type, const SIGV& bits) {
  // Bits are appended after those the port already has, so a port may be filled in several calls.
  // Their order sets the index within the port.
  CDB_SGATE_OPER_PORT_ENTRY* p = o->get_port(port_type);
  if (!p) p = o->add_port(port_type, CDB_OPER_PORT_DIR_IN);
  for (SIG s : bits) connect(p->create_iterm(p->get_width()), s);
}

SIGV YOSYS_JSON_IMPORTER::op_out(CDB_SGATE_OPERATOR* o, unsigned port_type, unsigned width) {
  CDB_SGATE_OPER_PORT_ENTRY* p = o->get_port(port_type);
  if (!p) p = o->add_port(port_type, CDB_OPER_PORT_DIR_OUT);
  // The outputs are made in index order, so out[i] is bit i when the port was empty before.
  SIGV out;
  for (unsigned i = 0; i < width; ++i) out.push_back(sig_of(p->create_oterm(p->get_width())));
  return out;
}

// ADD: a + b + cin over the common width of a and b.
SIGV YOSYS_JSON_IMPORTER::adder(const SIGV& a, const SIGV& b, SIG cin, const std::string& name) {
  // The result has the width of `a`, so callers bring both operands to one width first. The carry
  // out of the top bit is dropped, which gives the wrap-around that Yosys arithmetic has.
  CDB_SGATE_OPERATOR* o = op(CDB_OPER_ADDITION, name);
  op_in(o, CDB_OPER_PORT_TYPE_CIN, {cin});
  op_in(o, CDB_OPER_PORT_TYPE_A, a);
  op_in(o, CDB_OPER_PORT_TYPE_B, b);
  return op_out(o, CDB_OPER_PORT_TYPE_O, static_cast<unsigned>(a.size()));
}

SIGV YOSYS_JSON_IMPORTER::shifter(unsigned kind, const SIGV& data, const SIGV& dist, SIG fill,
                                  const std::string& name) {
  // With no distance bits the shift is by 0, so the data passes through without a node. Otherwise
  // `fill` is what enters at the vacated end.
  if (dist.empty()) return data;
  CDB_SGATE_OPERATOR* o = op(kind, name);
  op_in(o, CDB_OPER_PORT_TYPE_CIN, {fill});
  op_in(o, CDB_OPER_PORT_TYPE_A, data);
  op_in(o, CDB_OPER_PORT_TYPE_DIST, dist);
  return op_out(o, CDB_OPER_PORT_TYPE_O, static_cast<unsigned>(data.size()));
}

// A LUT of any width: up to six inputs in one LUT, wider ones as 2:1 MUXes over six-input LUTs.
// `bits` is the truth table, row 0 first.
SIG YOSYS_JSON_IMPORTER::lut(const std::string& bits, const SIGV& ins, const std::string& name) {
  // `bits` must hold exactly this many characters, one for each combination of inputs. cell_lut()
  // pads or cuts the parameter to ensure it.
  size_t rows = size_t(1) << ins.size();
  if (ins.empty()) return bits[0] == '1' ? k_vcc : k_gnd;
  if (ins.size() <= CDB_LUTMASK_MAX_INPUTS) {
    uint64_t mask = 0;
    // Row r becomes bit r of the mask, and the first input is the lowest bit of the row number. A
    // 2-input AND has the table "0001" and so the mask 8.
    for (size_t r = 0; r < rows; ++r)
      if (bits[r] == '1') mask |= uint64_t(1) << r;
    auto* l = add(new CDB_SGATE_LUT(name.c_str(), CDB_LUTMASK(static_cast<unsigned>(ins.size()), mask)));
    for (SIG s : ins) connect(l->create_input_term(), s);
    return sig_of(l->get_single_oterm());
  }
  // The last input is the top bit of the row number, so it splits the table into a first half for
  // 0 and a second half for 1. Seven inputs give rows 0 to 63 and 64 to 127 in two LUTs and one
  // MUX; eight give four LUTs and three MUXes.
  SIGV low(ins.begin(), ins.end() - 1);
  SIG f0 = lut(bits.substr(0, rows / 2), low, name);
  SIG f1 = lut(bits.substr(rows / 2), low, name);
  return mux2(f0, f1, ins.back(), name);
}

// ---------------------------------------------------------------------------------------------
// Cell handlers
// ---------------------------------------------------------------------------------------------

// $not, $pos: no gate, the output bits are the (inverted) extended input bits.
void YOSYS_JSON_IMPORTER::cell_unary(CELL_CTX& c) {
  check_ports(c, {"A", "Y"});
  unsigned wa = param_width(c, "A_WIDTH"), wy = param_width(c, "Y_WIDTH");
  // The extension comes before the inversion. $not of a 1-bit 1 into 4 unsigned bits is 0001 first
  // and then 1110, so the padded bits come out as 1.
  SIGV a = extend(port(c, "A", wa), wy, param_bool(c, "A_SIGNED", false));
  SIGV y = port(c, "Y", wy);
  for (unsigned i = 0; i < wy; ++i) drive(c, y[i], c.type == "$not" ? ~a[i] : a[i]);
}

void YOSYS_JSON_IMPORTER::cell_bitwise(CELL_CTX& c) {
  check_ports(c, {"A", "B", "Y"});
  unsigned wa = param_width(c, "A_WIDTH"), wb = param_width(c, "B_WIDTH"), wy = param_width(c, "Y_WIDTH");
  bool sa = param_bool(c, "A_SIGNED", false), sb = param_bool(c, "B_SIGNED", false);
  // One rule has to extend both operands. With different signedness there would be no single
  // meaning for the padded bits.
  if (sa != sb) fail(c, "A_SIGNED and B_SIGNED differ");
  SIGV a = extend(port(c, "A", wa), wy, sa), b = extend(port(c, "B", wb), wy, sb);
  SIGV y = port(c, "Y", wy);
  CDB_COMB_TYPE t = c.type == "$and" ? CDB_COMB_AND : c.type == "$or" ? CDB_COMB_OR : CDB_COMB_XOR;
  bool inv = c.type == "$xnor";
  for (unsigned i = 0; i < wy; ++i) {
    // One two-input gate for each result bit, made even if an operand is constant. $xnor uses the
    // XOR gate and inverts the signal that leaves it.
    SIG g = gate(t, {a[i], b[i]}, c.name + "[" + int_text(i) + "]");
    drive(c, y[i], inv ? ~g : g);
  }
}

// $reduce_*, $logic_not: one gate over all input bits into result bit 0; higher bits are 0.
void YOSYS_JSON_IMPORTER::cell_reduce(CELL_CTX& c) {
  check_ports(c, {"A", "Y"});
  unsigned wa = param_width(c, "A_WIDTH"), wy = param_width(c, "Y_WIDTH");
  SIGV a = port(c, "A", wa);
  SIGV y = port(c, "Y", wy);
  SIG r;
  // A 1-bit operand gives no gate: $reduce_or is then the bit itself and $logic_not its inversion.
  // A zero-width operand gives 1 for $reduce_and, $reduce_xnor and $logic_not, and 0 for the
  // others.
  if (c.type == "$reduce_and") r = reduce(CDB_COMB_AND, a, c.name);
  else if (c.type == "$reduce_or" || c.type == "$reduce_bool") r = reduce(CDB_COMB_OR, a, c.name);
  else if (c.type == "$reduce_xor") r = reduce(CDB_COMB_XOR, a, c.name);
  else if (c.type == "$reduce_xnor") r = ~reduce(CDB_COMB_XOR, a, c.name);
  else r = ~reduce(CDB_COMB_OR, a, c.name);  // $logic_not
  SIGV v(wy, k_gnd);
  if (wy) v[0] = r;
  drive_vec(c, y, v);
}

void YOSYS_JSON_IMPORTER::cell_logic(CELL_CTX& c) {
  check_ports(c, {"A", "B", "Y"});
  unsigned wa = param_width(c, "A_WIDTH"), wb = param_width(c, "B_WIDTH"), wy = param_width(c, "Y_WIDTH");
  SIGV a = port(c, "A", wa), b = port(c, "B", wb);
  SIGV y = port(c, "Y", wy);
  SIG r;
  if (c.type == "$logic_or") {
    // OR does not care which operand a bit came from, so one gate covers both vectors.
    SIGV all = a;
    all.insert(all.end(), b.begin(), b.end());
    r = reduce(CDB_COMB_OR, all, c.name);
  } else {
    // AND needs each operand boiled down to "is not zero" first: A = 2 and B = 1 share no set bit,
    // yet the result is 1. A 1-bit operand passes through reduce() without a gate.
    SIG ra = reduce(CDB_COMB_OR, a, c.name + "|A");
    SIG rb = reduce(CDB_COMB_OR, b, c.name + "|B");
    r = reduce(CDB_COMB_AND, {ra, rb}, c.name);
  }
  SIGV v(wy, k_gnd);
  if (wy) v[0] = r;
  drive_vec(c, y, v);
}

// $add, $sub, $neg at the result width (a - b is a + ~b + 1, -a is ~a + 0 + 1); $mul at its
// operands' widths.
void YOSYS_JSON_IMPORTER::cell_arith(CELL_CTX& c) {
  unsigned wy = param_width(c, "Y_WIDTH");
  unsigned wa = param_width(c, "A_WIDTH");
  bool sa = param_bool(c, "A_SIGNED", false);
  SIGV y;
  SIGV a;
  if (c.type == "$neg") {
    check_ports(c, {"A", "Y"});
    a = extend(port(c, "A", wa), wy, sa);
    y = port(c, "Y", wy);
    // An operator without data bits would have no output to give, so a zero-width result ends
    // here.
    if (!wy) return;
    SIGV na;
    // In 4 bits, -3 is ~0011 + 0000 + 1 = 1100 + 1 = 1101.
    for (SIG s : a) na.push_back(~s);
    drive_vec(c, y, adder(na, SIGV(wy, k_gnd), k_vcc, c.name));
    return;
  }
  check_ports(c, {"A", "B", "Y"});
  unsigned wb = param_width(c, "B_WIDTH");
  bool sb = param_bool(c, "B_SIGNED", false);
  // $neg has returned by now, so this check concerns the two-operand cells.
  if (sa != sb) fail(c, "A_SIGNED and B_SIGNED differ");
  if (c.type == "$mul") {
    // The multiplier keeps its operands' own widths (at most the result's: higher bits cannot
    // reach it); the operator extends them by its signedness, as the cell does.
    a = port(c, "A", wa);
    SIGV b = port(c, "B", wb);
    y = port(c, "Y", wy);
    if (!wy) return;
    // Both vectors have been read at their full width, so this can cut them but does not lengthen
    // them. With A of 12 bits and Y of 8, the top 4 bits of A are dropped.
    a.resize(std::min(wa, wy));
    b.resize(std::min(wb, wy));
    if (a.empty() || b.empty()) {  // a zero-width operand reads 0
      drive_vec(c, y, SIGV(wy, k_gnd));
      return;
    }
    // Only the operands are narrowed; the output port is made at the full result width. sa and sb
    // are equal here, so sa && sb is simply the common signedness.
    CDB_SGATE_OPERATOR* o = op(CDB_OPER_MULTIPLY, c.name);
    o->set_signed(sa && sb);
    op_in(o, CDB_OPER_PORT_TYPE_A, a);
    op_in(o, CDB_OPER_PORT_TYPE_B, b);
    drive_vec(c, y, op_out(o, CDB_OPER_PORT_TYPE_O, wy));
    return;
  }
  // Both operands are brought to the result width before adding, so a wider Y receives the carry.
  // Two 4-bit values added into 5 bits keep bit 4 of the sum.
  a = extend(port(c, "A", wa), wy, sa);
  SIGV b = extend(port(c, "B", wb), wy, sb);
  y = port(c, "Y", wy);
  if (!wy) return;
  if (c.type == "$add") {
    drive_vec(c, y, adder(a, b, k_gnd, c.name));
  } else {  // $sub
    // In 4 bits, 5 - 3 is 0101 + 1100 + 1 = 10010, and the lower four bits are 0010, which is 2.
    SIGV nb;
    for (SIG s : b) nb.push_back(~s);
    drive_vec(c, y, adder(a, nb, k_vcc, c.name));
  }
}

// Comparisons on the common width. Signed operands have their sign bits inverted, which turns the
// two's complement order into the unsigned order of the LESS_THAN operator (A < B + cin).
void YOSYS_JSON_IMPORTER::cell_compare(CELL_CTX& c) {
  check_ports(c, {"A", "B", "Y"});
  unsigned wa = param_width(c, "A_WIDTH"), wb = param_width(c, "B_WIDTH"), wy = param_width(c, "Y_WIDTH");
  bool sa = param_bool(c, "A_SIGNED", false), sb = param_bool(c, "B_SIGNED", false);
  if (sa != sb) fail(c, "A_SIGNED and B_SIGNED differ");
  unsigned w = std::max(wa, wb);
  SIGV a = extend(port(c, "A", wa), w, sa), b = extend(port(c, "B", wb), w, sb);
  SIGV y = port(c, "Y", wy);
  const std::string& t = c.type;
  bool equality = t == "$eq" || t == "$ne" || t == "$eqx" || t == "$nex";
  SIG r;
  // Two zero-width operands both read 0: they are equal, so the relations that allow equality hold
  // and the others do not. No operator is built without data bits.
  if (w == 0) {
    r = (t == "$le" || t == "$ge" || t == "$eq" || t == "$eqx") ? k_vcc : k_gnd;
  } else if (equality) {
    // $eqx and $nex are treated as $eq and $ne, since undefined bits have become GND by the time
    // they get here.
    CDB_SGATE_OPERATOR* o = op(CDB_OPER_EQUAL, c.name);
    op_in(o, CDB_OPER_PORT_TYPE_A, a);
    op_in(o, CDB_OPER_PORT_TYPE_B, b);
    r = op_out(o, CDB_OPER_PORT_TYPE_O, 1)[0];
    if (t == "$ne" || t == "$nex") r = ~r;
  } else {
    // In 2 bits, -1 is 11 and 1 is 01. With the top bits inverted they are 01 and 11, so the
    // unsigned comparison 1 < 3 gives the signed answer -1 < 1. After this the operator has to be
    // unsigned.
    if (sa) {
      a[w - 1] = ~a[w - 1];
      b[w - 1] = ~b[w - 1];
    }
    // A > B is built as B < A, and A >= B as B < A + 1. A <= B keeps its order and becomes A < B +
    // 1. Swap and carry together cover the four relations with one operator.
    bool swap = t == "$gt" || t == "$ge";
    bool or_equal = t == "$le" || t == "$ge";
    CDB_SGATE_OPERATOR* o = op(CDB_OPER_LESS_THAN, c.name);
    o->set_signed(false);
    op_in(o, CDB_OPER_PORT_TYPE_CIN, {or_equal ? k_vcc : k_gnd});
    op_in(o, CDB_OPER_PORT_TYPE_A, swap ? b : a);
    op_in(o, CDB_OPER_PORT_TYPE_B, swap ? a : b);
    r = op_out(o, CDB_OPER_PORT_TYPE_O, 1)[0];
  }
  SIGV v(wy, k_gnd);
  if (wy) v[0] = r;
  drive_vec(c, y, v);
}

// Shifts on data extended to max(A, Y) bits. $shift and $shiftx with a signed distance shift left
// by -B when B is negative: both directions are built and a 2:1 MUX on B's sign bit picks one.
// A result bit of $shiftx whose source index lies outside A is undefined in Yosys: such a bit is a
// SELECT whose one select line says whether the index is inside A, so that it is a don't care
// where it is undefined (see undefined_where).
void YOSYS_JSON_IMPORTER::cell_shift(CELL_CTX& c) {
  check_ports(c, {"A", "B", "Y"});
  unsigned wa = param_width(c, "A_WIDTH"), wb = param_width(c, "B_WIDTH"), wy = param_width(c, "Y_WIDTH");
  bool sa = param_bool(c, "A_SIGNED", false), sb = param_bool(c, "B_SIGNED", false);
  SIGV a = port(c, "A", wa), b = port(c, "B", wb);
  SIGV y = port(c, "Y", wy);
  if (!wy) return;
  const std::string& t = c.type;
  // Bits shifted left beyond the result are lost, so the data is brought to the result width right
  // away. The right shifts below cannot do that.
  if (t == "$shl" || t == "$sshl") {
    drive_vec(c, y, shifter(CDB_OPER_SHIFT_LEFT, extend(a, wy, sa), b, k_gnd, c.name));
    return;
  }
  // A right shift moves high bits of A down into the result, so the data must keep them even when
  // Y is narrower. The vector is cut to wy after the shift.
  unsigned n = std::max(wa, wy);
  if (t == "$shiftx") sa = false;
  // A zero-width distance has no sign bit, and b.back() below would read an empty vector.
  if (b.empty()) sb = false;
  SIGV data = extend(a, n, sa);
  // The shift of `d` as the cell shifts its data.
  SIGV neg;
  auto shift = [&](const SIGV& d, const std::string& name) {
    if (t == "$shr" || ((t == "$shift" || t == "$shiftx") && !sb))
      return shifter(CDB_OPER_SHIFT_RIGHT, d, b, k_gnd, name);
    if (t == "$sshr") {
      // The sign bit enters at the top for a signed operand. `d` has already been extended to n
      // bits, so d[n - 1] is that sign.
      SIG fill = sa && wa ? d[n - 1] : k_gnd;
      return shifter(CDB_OPER_SHIFT_RIGHT, d, b, fill, name);
    }
    // $shift / $shiftx with a signed distance.
    SIGV right = shifter(CDB_OPER_SHIFT_RIGHT, d, b, k_gnd, name + "|right");
    // With 3 bits and B = -2, which is 110, ~B + 1 is 001 + 1 = 010, a left shift by 2. The most
    // negative value also works: -4 is 100, its negation is again 100, and read as an unsigned
    // distance that is 4.
    if (neg.empty()) {
      SIGV nb;
      for (SIG s : b) nb.push_back(~s);
      neg = adder(nb, SIGV(wb, k_gnd), k_vcc, c.name + "|negate");
    }
    SIGV left = shifter(CDB_OPER_SHIFT_LEFT, d, neg, k_gnd, name + "|left");
    SIGV v;
    // B's sign bit selects the left shift when it is 1. The direction not chosen has been given a
    // meaningless distance, but the MUX hides its result.
    for (unsigned i = 0; i < wy; ++i) v.push_back(mux2(right[i], left[i], b.back(), name + "[" + int_text(i) + "]"));
    return v;
  };
  SIGV v = shift(data, c.name);
  v.resize(wy);
  // The vector must have been cut to wy first, because a SELECT is made for the bits in `v` that
  // need one. The lambda is passed along so that the test word goes through the very same shift as
  // the data.
  if (t == "$shiftx") undefined_where(c, v, shift, wa, wb, sb);
  drive_vec(c, y, v);
}

// Result bit i of a $shiftx reads A[i + B]. Bits that can read outside A become SELECTs over the
// one pair (index inside A, bit); the select line is the same shift of a word that is 1 on A's
// bits and 0 beyond.
void YOSYS_JSON_IMPORTER::undefined_where(CELL_CTX& c, SIGV& v,
                                          const std::function<SIGV(const SIGV&, const std::string&)>& shift,
                                          unsigned wa, unsigned wb, bool sb) {
  // The range of B, clamped far beyond any width.
  const unsigned bits = std::min(wb, 40u);
  // The lowest and highest distance B can express: -4 and 3 for 3 signed bits, 0 and 7 for 3
  // unsigned bits. The clamp to 40 bits keeps the shifts within int64_t and still reaches far
  // beyond the largest width param_width() lets through.
  const int64_t lo = sb && bits ? -(int64_t(1) << (bits - 1)) : 0;
  const int64_t hi = bits == 0 ? 0 : sb ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
  // Bit i reads the indexes from i + lo to i + hi, and is listed if either end leaves A. With A of
  // 8 bits and B of 3 unsigned bits, bit 0 reads 0 to 7 and stays as it is, while bit 1 can reach
  // 8 and is listed.
  std::vector<unsigned> open;
  for (unsigned i = 0; i < v.size(); ++i)
    if (int64_t(i) + lo < 0 || int64_t(i) + hi >= int64_t(wa)) open.push_back(i);
  if (open.empty()) return;
  // The same width that cell_shift() gave its data, so bit i of both shifts comes from the same
  // source index.
  const unsigned n = std::max<unsigned>(wa, static_cast<unsigned>(v.size()));
  SIGV inside(n, k_gnd);
  for (unsigned j = 0; j < wa; ++j) inside[j] = k_vcc;
  // Positions outside A hold 0 and the shift fills with 0, so defined[i] is 1 exactly when i + B
  // falls inside A. With 8 bits in A, bit 1 and B = 7 reads index 8 and gets 0.
  const SIGV defined = shift(inside, c.name + "|defined");
  for (unsigned i : open) {
    CDB_SGATE_OPERATOR* o = op(CDB_OPER_SELECT, c.name + "|defined[" + int_text(i) + "]");
    op_in(o, CDB_OPER_PORT_TYPE_A, {defined[i]});
    op_in(o, CDB_OPER_PORT_TYPE_B, {v[i]});
    v[i] = op_out(o, CDB_OPER_PORT_TYPE_O, 1)[0];
  }
}

void YOSYS_JSON_IMPORTER::cell_mux(CELL_CTX& c) {
  check_ports(c, {"A", "B", "S", "Y"});
  unsigned w = param_width(c, "WIDTH");
  // The select is a single bit for the whole word, so the MUXes of all bits share s[0]. S at 1
  // passes B.
  SIGV a = port(c, "A", w), b = port(c, "B", w), s = port(c, "S", 1), y = port(c, "Y", w);
  for (unsigned i = 0; i < w; ++i) drive(c, y[i], mux2(a[i], b[i], s[0], c.name + "[" + int_text(i) + "]"));
}

// $pmux: one SELECT per output bit over the pairs (S[j], B[j]) and a last pair (no S active, A), so
// that exactly one select line is active whenever S is one-hot or zero: there the result is
// defined, and with several S active, where Yosys leaves it undefined, the SELECT is a don't care.
void YOSYS_JSON_IMPORTER::cell_pmux(CELL_CTX& c) {
  check_ports(c, {"A", "B", "S", "Y"});
  unsigned w = param_width(c, "WIDTH"), ns = param_width(c, "S_WIDTH");
  // The product is taken in 64 bits, as two widths of up to 2^24 would overflow 32. The limit
  // bounds how many data terminals one cell can create.
  if (static_cast<uint64_t>(w) * ns > (1u << 24)) fail(c, "WIDTH * S_WIDTH is too large");
  SIGV a = port(c, "A", w), b = port(c, "B", int64_t(w) * ns), s = port(c, "S", ns), y = port(c, "Y", w);
  // Without select bits A is the result, so it is wired through.
  if (ns == 0) {
    drive_vec(c, y, a);
    return;
  }
  SIG none = ~reduce(CDB_COMB_OR, s, c.name + "|none");
  SIGV sels = s;
  sels.push_back(none);
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_OPERATOR* o = op(CDB_OPER_SELECT, c.name + "[" + int_text(i) + "]");
    SIGV data;
    // B holds ns words of w bits, one after the other. For w = 2, ns = 3 and bit 1 the data are
    // b[1], b[3], b[5] and then a[1], in the same order as the select lines.
    for (unsigned j = 0; j < ns; ++j) data.push_back(b[j * w + i]);
    data.push_back(a[i]);
    op_in(o, CDB_OPER_PORT_TYPE_A, sels);
    op_in(o, CDB_OPER_PORT_TYPE_B, data);
    drive(c, y[i], op_out(o, CDB_OPER_PORT_TYPE_O, 1)[0]);
  }
}

// $bmux: one N:1 mux operator per output bit.
void YOSYS_JSON_IMPORTER::cell_bmux(CELL_CTX& c) {
  check_ports(c, {"A", "S", "Y"});
  unsigned w = param_width(c, "WIDTH"), ns = param_width(c, "S_WIDTH");
  // Checked before the shifts below, which need a small count: with at most 20 and w up to 2^24
  // the shifted value fits easily in 64 bits.
  if (ns > 20) fail(c, "S_WIDTH = " + int_text(ns) + " is too large (at most 20)");
  if (static_cast<uint64_t>(w) << ns > (1u << 24)) fail(c, "WIDTH << S_WIDTH is too large");
  SIGV a = port(c, "A", int64_t(w) << ns), s = port(c, "S", ns), y = port(c, "Y", w);
  if (ns == 0) {
    drive_vec(c, y, a);
    return;
  }
  for (unsigned i = 0; i < w; ++i) {
    CDB_SGATE_OPERATOR* o = op(CDB_OPER_MUX, c.name + "[" + int_text(i) + "]");
    SIGV data;
    // A holds 2^ns words of w bits, and word j is chosen when S equals j. For w = 2, one select
    // bit and result bit 1 the data are a[1] and a[3].
    for (size_t j = 0; j < (size_t(1) << ns); ++j) data.push_back(a[j * w + i]);
    op_in(o, CDB_OPER_PORT_TYPE_A, s);
    op_in(o, CDB_OPER_PORT_TYPE_B, data);
    drive(c, y[i], op_out(o, CDB_OPER_PORT_TYPE_O, 1)[0]);
  }
}

void YOSYS_JSON_IMPORTER::cell_lut(CELL_CTX& c) {
  check_ports(c, {"A", "Y"});
  unsigned w = param_width(c, "WIDTH");
  // Sixteen inputs mean 65536 rows, which lut() splits into 1024 six-input LUTs.
  if (w > 16) fail(c, "WIDTH = " + int_text(w) + " is too large (at most 16)");
  std::string bits = param_bits(c, "LUT");
  // param_bits() gives row 0 first, so padding adds rows at the high end and cutting removes them
  // there. Undefined rows are then read as 0, as lut() looks for '1' alone.
  bits.resize(size_t(1) << w, '0');
  for (char& b : bits)
    if (b != '1') b = '0';
  SIGV a = port(c, "A", w), y = port(c, "Y", 1);
  drive(c, y[0], lut(bits, a, c.name));
}

// Single-bit gate cells.
void YOSYS_JSON_IMPORTER::cell_gate(CELL_CTX& c) {
  const std::string& t = c.type;
  // Reads a 1-bit port. A missing port or another width ends the import, so the result may be
  // indexed without a test.
  auto in = [&](const char* p) { return port(c, p, 1)[0]; };
  SIG r;
  if (t == "$_BUF_" || t == "$_NOT_") {
    check_ports(c, {"A", "Y"});
    r = t == "$_BUF_" ? in("A") : ~in("A");
  } else if (t == "$_MUX_" || t == "$_NMUX_") {
    check_ports(c, {"A", "B", "S", "Y"});
    r = mux2(in("A"), in("B"), in("S"), c.name);
    if (t == "$_NMUX_") r = ~r;
  } else if (t == "$_MUX4_" || t == "$_MUX8_" || t == "$_MUX16_") {
    // The number of select lines also fixes the data ports: $_MUX4_ takes A to D with S and T, and
    // $_MUX16_ takes A to P with S, T, U and V. The set depends on the type, so the ports are
    // checked by a loop here.
    unsigned ns = t == "$_MUX4_" ? 2 : t == "$_MUX8_" ? 3 : 4;
    static const char* const data_names[] = {"A", "B", "C", "D", "E", "F", "G", "H",
                                             "I", "J", "K", "L", "M", "N", "O", "P"};
    static const char* const sel_names[] = {"S", "T", "U", "V"};
    const JSON_LITE_VALUE* conns = c.json->find("connections");
    if (!conns || !conns->is_object()) fail(c, "missing \"connections\"");
    for (const auto& m : conns->get_members()) {
      bool known = m.first == "Y";
      for (unsigned i = 0; i < (1u << ns); ++i) known |= m.first == data_names[i];
      for (unsigned i = 0; i < ns; ++i) known |= m.first == sel_names[i];
      if (!known) fail(c, "unexpected port " + m.first);
    }
    CDB_SGATE_OPERATOR* o = op(CDB_OPER_MUX, c.name);
    SIGV sel, data;
    // S is the lowest bit of the index and V the highest. With $_MUX4_, S = 1 and T = 0 pick data
    // input 1, which is B.
    for (unsigned i = 0; i < ns; ++i) sel.push_back(in(sel_names[i]));
    for (unsigned i = 0; i < (1u << ns); ++i) data.push_back(in(data_names[i]));
    op_in(o, CDB_OPER_PORT_TYPE_A, sel);
    op_in(o, CDB_OPER_PORT_TYPE_B, data);
    r = op_out(o, CDB_OPER_PORT_TYPE_O, 1)[0];
  } else if (t == "$_AOI3_" || t == "$_OAI3_") {
    check_ports(c, {"A", "B", "C", "Y"});
    bool aoi = t == "$_AOI3_";
    // $_AOI3_ is ~((A & B) | C) and $_OAI3_ is ~((A | B) & C). The outer inversion is a flag on
    // the result and adds no gate.
    SIG inner = gate(aoi ? CDB_COMB_AND : CDB_COMB_OR, {in("A"), in("B")}, c.name + "|ab");
    r = ~gate(aoi ? CDB_COMB_OR : CDB_COMB_AND, {inner, in("C")}, c.name);
  } else if (t == "$_AOI4_" || t == "$_OAI4_") {
    check_ports(c, {"A", "B", "C", "D", "Y"});
    bool aoi = t == "$_AOI4_";
    // $_AOI4_ is ~((A & B) | (C & D)); $_OAI4_ has AND and OR exchanged.
    CDB_COMB_TYPE i1 = aoi ? CDB_COMB_AND : CDB_COMB_OR, o1 = aoi ? CDB_COMB_OR : CDB_COMB_AND;
    SIG ab = gate(i1, {in("A"), in("B")}, c.name + "|ab");
    SIG cd = gate(i1, {in("C"), in("D")}, c.name + "|cd");
    r = ~gate(o1, {ab, cd}, c.name);
  } else {
    // The two-input types that are left. $_ANDNOT_ is A & ~B and $_ORNOT_ is A | ~B. The last
    // branch catches $_ORNOT_ by elimination, so a new gate type in the table needs its own branch
    // above.
    check_ports(c, {"A", "B", "Y"});
    SIG a = in("A"), b = in("B");
    if (t == "$_AND_") r = gate(CDB_COMB_AND, {a, b}, c.name);
    else if (t == "$_NAND_") r = ~gate(CDB_COMB_AND, {a, b}, c.name);
    else if (t == "$_OR_") r = gate(CDB_COMB_OR, {a, b}, c.name);
    else if (t == "$_NOR_") r = ~gate(CDB_COMB_OR, {a, b}, c.name);
    else if (t == "$_XOR_") r = gate(CDB_COMB_XOR, {a, b}, c.name);
    else if (t == "$_XNOR_") r = ~gate(CDB_COMB_XOR, {a, b}, c.name);
    else if (t == "$_ANDNOT_") r = gate(CDB_COMB_AND, {a, ~b}, c.name);
    else r = gate(CDB_COMB_OR, {a, ~b}, c.name);  // $_ORNOT_
  }
  drive(c, port(c, "Y", 1)[0], r);
}

// Registers: one DFF per bit, named after its Q net. Unused controls are tied inactive.
// Synchronous controls act only on an enabled clock edge, so a synchronous reset that wins over the
// enable ($sdffe) also enables the register. Clear wins over set ($dffsr).
void YOSYS_JSON_IMPORTER::build_registers(CELL_CTX& c, const FF_FORM& f, unsigned w, const char* pd,
                                          const char* pq, const char* pclk, const char* pen,
                                          const char* parst, const char* psrst, const char* pset,
                                          const char* pclr, const char* paload, const char* pad) {
  SIGV d = port(c, pd, w), q = port(c, pq, w);
  SIG clk = port(c, pclk, 1)[0];
  // Each control is turned active high here, once for all bits. Absent controls get the constant
  // that keeps them idle: VCC for the enable, GND for the others.
  SIG en = f.has_en ? port(c, pen, 1)[0] : k_vcc;
  if (f.has_en && !f.en_pol) en = ~en;
  SIG arst = f.has_arst ? port(c, parst, 1)[0] : k_gnd;
  if (f.has_arst && !f.arst_pol) arst = ~arst;
  SIG srst = f.has_srst ? port(c, psrst, 1)[0] : k_gnd;
  if (f.has_srst && !f.srst_pol) srst = ~srst;
  SIGV set, clr, ad;
  if (f.has_setclr) {
    set = port(c, pset, w);
    clr = port(c, pclr, w);
  }
  SIG aload = f.has_aload ? port(c, paload, 1)[0] : k_gnd;
  if (f.has_aload) {
    if (!f.aload_pol) aload = ~aload;
    ad = port(c, pad, w);
  }
  // With the enable off and the reset on, the OR makes the enable 1, so the register takes the
  // reset at the clock edge. $sdffce skips this and keeps its value. A cell without an enable is
  // enabled already.
  if (f.has_srst && !f.srst_gated_by_en && f.has_en)
    en = reduce(CDB_COMB_OR, {en, srst}, c.name + "|ena");
  for (unsigned i = 0; i < w; ++i) {
    // No register is made for a Q bit that the file ties to a constant, since nothing could read
    // it.
    if (q[i].is_const()) continue;
    NET& qn = m_nets[q[i].net];
    std::string name = c.name + "[" + int_text(i) + "]";  // until the nets have named it
    auto* r = add(new CDB_SGATE_DFF(name.c_str()));
    connect(r->get_input_term(CDB_DFF_D), d[i]);
    connect(r->get_input_term(CDB_DFF_CLK), f.clk_pol ? clk : ~clk);
    connect(r->get_input_term(CDB_DFF_ENA), en);
    SIG aclr = k_gnd, preset = k_gnd, sclr = k_gnd, sload = k_gnd;
    SIG adata = k_gnd;
    bool adata_used = false;
    if (f.has_arst) {
      // The reset value is chosen bit by bit. For ARST_VALUE = 2 the bits are "01", lowest first,
      // so bit 0 is cleared by the reset and bit 1 is preset. Undefined or missing value bits are
      // cleared.
      char v = i < f.arst_value.size() ? f.arst_value[i] : '0';
      (v == '1' ? preset : aclr) = arst;
    }
    if (f.has_setclr) {
      // Here the set and clear lines are separate for each bit, unlike the shared reset above, so
      // the polarity is applied inside the loop.
      SIG s = f.set_pol ? set[i] : ~set[i];
      SIG r2 = f.clr_pol ? clr[i] : ~clr[i];
      aclr = r2;
      preset = s;
    }
    if (f.has_aload) {
      adata = ad[i];
      adata_used = true;
    }
    if (f.has_srst) {
      char v = i < f.srst_value.size() ? f.srst_value[i] : '0';
      // A synchronous reset to 1 is a synchronous load of the constant 1, so the reset goes to
      // SLOAD and ADATA is tied high. A reset to 0 uses SCLR and needs no data.
      if (v == '1') {
        sload = srst;
        adata = k_vcc;
        adata_used = true;
      } else {
        sclr = srst;
      }
    }
    connect(r->get_input_term(CDB_DFF_ACLR), aclr);
    connect(r->get_input_term(CDB_DFF_PRESET), preset);
    connect(r->get_input_term(CDB_DFF_ALOAD), aload);
    connect(r->get_input_term(CDB_DFF_SCLR), sclr);
    connect(r->get_input_term(CDB_DFF_SLOAD), sload);
    // ADATA gets a signal just when an asynchronous or synchronous load can use it, and is left
    // unconnected otherwise.
    if (adata_used) connect(r->get_input_term(CDB_DFF_ADATA), adata);
    // With an undefined init neither call is made and the node keeps its default. This is the last
    // use of `qn`: the next call adds a net and may move m_nets.
    if (qn.init == '1') r->set_power_up_high(true);
    else if (qn.init == '0') r->set_power_up_high(false);
    SIG out = sig_of(r->get_single_oterm());
    m_registers.emplace_back(r, out.net);
    drive(c, q[i], out);
  }
}

void YOSYS_JSON_IMPORTER::cell_ff(CELL_CTX& c) {
  const std::string& t = c.type;
  FF_FORM f;
  unsigned w = param_width(c, "WIDTH");
  // Polarity parameters default to active high when the file omits them. Widths and reset values
  // have no default and must be present.
  f.clk_pol = param_bool(c, "CLK_POLARITY", true);
  f.has_en = t == "$dffe" || t == "$adffe" || t == "$sdffe" || t == "$sdffce" || t == "$dffsre" ||
             t == "$aldffe";
  if (f.has_en) f.en_pol = param_bool(c, "EN_POLARITY", true);
  f.has_arst = t == "$adff" || t == "$adffe";
  if (f.has_arst) {
    f.arst_pol = param_bool(c, "ARST_POLARITY", true);
    f.arst_value = param_bits(c, "ARST_VALUE");
  }
  f.has_srst = t == "$sdff" || t == "$sdffe" || t == "$sdffce";
  if (f.has_srst) {
    f.srst_pol = param_bool(c, "SRST_POLARITY", true);
    f.srst_value = param_bits(c, "SRST_VALUE");
    // $sdffe and $sdffce have the same ports and differ in this flag alone: whether the enable
    // also holds back the reset.
    f.srst_gated_by_en = t == "$sdffce";
  }
  f.has_setclr = t == "$dffsr" || t == "$dffsre";
  if (f.has_setclr) {
    f.set_pol = param_bool(c, "SET_POLARITY", true);
    f.clr_pol = param_bool(c, "CLR_POLARITY", true);
  }
  f.has_aload = t == "$aldff" || t == "$aldffe";
  if (f.has_aload) f.aload_pol = param_bool(c, "ALOAD_POLARITY", true);
  // The list follows the flags, so a port that does not belong to the type, such as EN on a $dff,
  // is reported. Keep it in step when a control is added.
  std::vector<const char*> ports = {"CLK", "D", "Q"};
  if (f.has_en) ports.push_back("EN");
  if (f.has_arst) ports.push_back("ARST");
  if (f.has_srst) ports.push_back("SRST");
  if (f.has_setclr) {
    ports.push_back("SET");
    ports.push_back("CLR");
  }
  if (f.has_aload) {
    ports.push_back("ALOAD");
    ports.push_back("AD");
  }
  check_port_set(c, ports);
  build_registers(c, f, w, "D", "Q", "CLK", "EN", "ARST", "SRST", "SET", "CLR", "ALOAD", "AD");
}

// Gate-level registers: the polarities and reset values are spelled in the type name,
// $_DFF_P_, $_DFFE_PN_, $_DFF_PN0_, $_DFFE_PN0P_, $_SDFF_PN1_, $_SDFFE_PP0N_, $_SDFFCE_PP0P_,
// $_DFFSR_PNN_, $_DFFSRE_PNNP_, $_ALDFF_PP_, $_ALDFFE_PPP_.
void YOSYS_JSON_IMPORTER::cell_gate_ff(CELL_CTX& c) {
  const std::string& t = c.type;
  // import_cell() has made sure that the name ends in '_', so this search finds one. For
  // $_DFFE_PN0P_ it is at 6, which gives the kind "DFFE" and the code "PN0P": rising clock, reset
  // active low to 0, enable active high.
  size_t us = t.find('_', 2);
  std::string kind = t.substr(2, us - 2);
  std::string code = t.substr(us + 1, t.size() - us - 2);
  FF_FORM f;
  auto pol = [&](size_t i) { return code[i] == 'P'; };
  auto bad = [&]() { fail(c, "unknown cell type"); };
  for (char ch : code)
    if (ch != 'P' && ch != 'N' && ch != '0' && ch != '1') bad();
  // Checks length and kind of each letter before a branch uses them. The loop above has left only
  // P, N, 0 and 1, so what is not a polarity letter must be a reset value.
  auto need = [&](const char* pattern) {  // 'p' polarity letter, 'v' reset value
    if (code.size() != std::char_traits<char>::length(pattern)) bad();
    for (size_t i = 0; i < code.size(); ++i) {
      bool is_pol = code[i] == 'P' || code[i] == 'N';
      if ((pattern[i] == 'p') != is_pol) bad();
    }
  };
  std::vector<const char*> ports = {"C", "D", "Q"};
  // The length of the code tells apart types that share a kind: $_DFF_P_ has one letter and
  // $_DFF_PN0_ three, $_DFFE_PN_ two and $_DFFE_PN0P_ four. The short forms must be tested first,
  // since the later branches take the kind at the other lengths.
  if (kind == "DFF" && code.size() == 1) {
    need("p");
    f.clk_pol = pol(0);
  } else if (kind == "DFFE" && code.size() == 2) {
    need("pp");
    f.clk_pol = pol(0);
    f.has_en = true, f.en_pol = pol(1);
  } else if (kind == "DFF" || kind == "SDFF") {
    need("ppv");
    f.clk_pol = pol(0);
    // Both kinds have the same code letters; the S prefix decides whether the reset goes to the
    // synchronous or the asynchronous fields.
    bool sync = kind == "SDFF";
    (sync ? f.has_srst : f.has_arst) = true;
    (sync ? f.srst_pol : f.arst_pol) = pol(1);
    (sync ? f.srst_value : f.arst_value) = std::string(1, code[2]);
  } else if (kind == "DFFE" || kind == "SDFFE" || kind == "SDFFCE") {
    need("ppvp");
    f.clk_pol = pol(0);
    bool sync = kind != "DFFE";
    (sync ? f.has_srst : f.has_arst) = true;
    (sync ? f.srst_pol : f.arst_pol) = pol(1);
    (sync ? f.srst_value : f.arst_value) = std::string(1, code[2]);
    f.srst_gated_by_en = kind == "SDFFCE";
    f.has_en = true, f.en_pol = pol(3);
  } else if (kind == "DFFSR" || kind == "DFFSRE") {
    // The letters stand for clock, set, clear and, in DFFSRE, enable, in this order.
    need(kind == "DFFSR" ? "ppp" : "pppp");
    f.clk_pol = pol(0);
    f.has_setclr = true, f.set_pol = pol(1), f.clr_pol = pol(2);
    if (kind == "DFFSRE") f.has_en = true, f.en_pol = pol(3);
  } else if (kind == "ALDFF" || kind == "ALDFFE") {
    need(kind == "ALDFF" ? "pp" : "ppp");
    f.clk_pol = pol(0);
    f.has_aload = true, f.aload_pol = pol(1);
    if (kind == "ALDFFE") f.has_en = true, f.en_pol = pol(2);
  } else {
    bad();
  }
  if (f.has_en) ports.push_back("E");
  if (f.has_arst || f.has_srst) ports.push_back("R");
  if (f.has_setclr) {
    ports.push_back("S");
    ports.push_back("R");
  }
  if (f.has_aload) {
    ports.push_back("L");
    ports.push_back("AD");
  }
  check_port_set(c, ports);
  // "R" is passed for the asynchronous reset, the synchronous reset and the clear. A type has at
  // most one of them, so build_registers() reads the port in just one role.
  build_registers(c, f, 1, "D", "Q", "C", "E", "R", "R", "S", "R", "L", "AD");
}

// The same test as check_ports(), for lists that are put together while the type is being
// examined. It finds surplus ports; port() finds missing ones.
void YOSYS_JSON_IMPORTER::check_port_set(const CELL_CTX& c, const std::vector<const char*>& ports) const {
  const JSON_LITE_VALUE* conns = c.json->find("connections");
  if (!conns || !conns->is_object()) fail(c, "missing \"connections\"");
  for (const auto& m : conns->get_members())
    if (std::find_if(ports.begin(), ports.end(), [&](const char* p) { return m.first == p; }) == ports.end())
      fail(c, "unexpected port " + m.first);
}

// Latches: one latch node per bit (inputs D, EN, CLR, PRE), named after its Q net. Polarities are
// input inversions; clear wins over set, in Yosys and in the latch; $sr has no data or enable (D
// and EN tied GND). The latch powers up low: an init of 1 on the Q wire is kept by a latch that
// holds the inverted value (inverted data, clear and preset swapped, its output read inverted),
// with an AND keeping clear's priority when both are in use.
void YOSYS_JSON_IMPORTER::build_latches(CELL_CTX& c, const LATCH_FORM& l, unsigned w, const char* pd,
                                        const char* pq, const char* pen, const char* parst,
                                        const char* pset, const char* pclr) {
  // A $sr cell has no D port, so its data are GND for each bit. Its enable is GND as well, which
  // leaves set and clear as the only ways to change the value.
  SIGV d = l.has_d ? port(c, pd, w) : SIGV(w, k_gnd), q = port(c, pq, w);
  SIG en = l.has_en ? port(c, pen, 1)[0] : k_gnd;
  if (l.has_en && !l.en_pol) en = ~en;
  SIG arst = l.has_arst ? port(c, parst, 1)[0] : k_gnd;
  if (l.has_arst && !l.arst_pol) arst = ~arst;
  SIGV set, clr;
  if (l.has_setclr) {
    set = port(c, pset, w);
    clr = port(c, pclr, w);
  }
  for (unsigned i = 0; i < w; ++i) {
    if (q[i].is_const()) continue;
    NET& qn = m_nets[q[i].net];
    // Read before a gate is made below, because a new net may move the vector that `qn` points
    // into.
    const bool high = qn.init == '1';
    SIG aclr = k_gnd, preset = k_gnd;
    if (l.has_arst) {
      // The value bit decides which of the two asynchronous inputs the reset drives, as in
      // build_registers().
      char v = i < l.arst_value.size() ? l.arst_value[i] : '0';
      (v == '1' ? preset : aclr) = arst;
    }
    if (l.has_setclr) {
      aclr = l.clr_pol ? clr[i] : ~clr[i];
      preset = l.set_pol ? set[i] : ~set[i];
    }
    std::string name = c.name + "[" + int_text(i) + "]";  // until the nets have named it
    auto* node = add(new CDB_SGATE_SIMPLE(CDB_SGATE_LATCH_ENUM, name.c_str(), 4, 1));
    SIG data = d[i];
    if (high) {
      data = ~data;
      // The latch holds ~Q, so setting Q clears the latch and clearing Q presets it. Clear has to
      // win over set: if both are active, the new clear is preset & ~aclr = 0 and the new preset
      // is 1, so the latch holds 1 and Q reads 0. The gate is left out when the clear or the
      // preset is tied to GND.
      SIG new_clr = preset;
      if (!aclr.is_const() || aclr.inv) new_clr = preset.is_const() && !preset.inv ? k_gnd : gate(CDB_COMB_AND, {preset, ~aclr}, c.name + "|clr");
      preset = aclr;
      aclr = new_clr;
      // Inverting the output terminal itself turns the stored ~Q back into Q, so the signal made
      // below is used without an inversion.
      node->get_single_oterm()->set_inverted(true);
    }
    connect(node->get_input_term(0), data);
    connect(node->get_input_term(1), en);
    connect(node->get_input_term(2), aclr);
    connect(node->get_input_term(3), preset);
    SIG out = sig_of(node->get_single_oterm());
    // Latches are listed with the registers, so name_registers() renames them in the same way.
    m_registers.emplace_back(node, out.net);
    drive(c, q[i], out);
  }
}

void YOSYS_JSON_IMPORTER::cell_latch(CELL_CTX& c) {
  const std::string& t = c.type;
  LATCH_FORM l;
  unsigned w = param_width(c, "WIDTH");
  std::vector<const char*> ports = {"Q"};
  // $sr is a latch with set and clear alone. It shares the set and clear branch below with
  // $dlatchsr.
  if (t == "$sr") {
    l.has_d = l.has_en = false;
  } else {
    l.en_pol = param_bool(c, "EN_POLARITY", true);
    ports.push_back("D");
    ports.push_back("EN");
  }
  if (t == "$adlatch") {
    l.has_arst = true;
    l.arst_pol = param_bool(c, "ARST_POLARITY", true);
    l.arst_value = param_bits(c, "ARST_VALUE");
    ports.push_back("ARST");
  }
  if (t == "$dlatchsr" || t == "$sr") {
    l.has_setclr = true;
    l.set_pol = param_bool(c, "SET_POLARITY", true);
    l.clr_pol = param_bool(c, "CLR_POLARITY", true);
    ports.push_back("SET");
    ports.push_back("CLR");
  }
  check_port_set(c, ports);
  build_latches(c, l, w, "D", "Q", "EN", "ARST", "SET", "CLR");
}

// Gate-level latches, the polarities and reset values spelled in the type name: $_DLATCH_P_,
// $_DLATCH_NP1_, $_DLATCHSR_PNN_, $_SR_PN_.
void YOSYS_JSON_IMPORTER::cell_gate_latch(CELL_CTX& c) {
  const std::string& t = c.type;
  size_t us = t.find('_', 2);
  // import_cell() comes here on the start of the name alone, so the shape of the rest is checked
  // first. That leaves room for at least one letter and one closing character.
  if (us == std::string::npos || t.size() < us + 3) fail(c, "unknown cell type");
  std::string kind = t.substr(2, us - 2);
  std::string code = t.substr(us + 1, t.size() - us - 2);
  auto pol = [&](size_t i) { return code[i] == 'P'; };
  // Tests each letter against its place in the pattern, so a digit where a polarity belongs is
  // refused too. For $_DLATCH_NP1_ the code "NP1" fits "ppv": enable active low, reset active
  // high, reset value 1.
  auto need = [&](const char* pattern) {  // 'p' polarity letter, 'v' reset value
    bool ok = code.size() == std::char_traits<char>::length(pattern);
    for (size_t i = 0; ok && i < code.size(); ++i)
      ok = pattern[i] == 'p' ? (code[i] == 'P' || code[i] == 'N') : (code[i] == '0' || code[i] == '1');
    if (!ok) fail(c, "unknown cell type");
  };
  LATCH_FORM l;
  std::vector<const char*> ports = {"Q"};
  // The length separates the plain latch from the one with a reset, so this test has to stand
  // before the general DLATCH branch.
  if (kind == "DLATCH" && code.size() == 1) {
    need("p");
    l.en_pol = pol(0);
  } else if (kind == "DLATCH") {
    need("ppv");
    l.en_pol = pol(0);
    l.has_arst = true, l.arst_pol = pol(1), l.arst_value = std::string(1, code[2]);
    ports.push_back("R");
  } else if (kind == "DLATCHSR") {
    need("ppp");
    l.en_pol = pol(0);
    l.has_setclr = true, l.set_pol = pol(1), l.clr_pol = pol(2);
    ports.push_back("S");
    ports.push_back("R");
  } else if (kind == "SR") {
    need("pp");
    l.has_d = l.has_en = false;
    l.has_setclr = true, l.set_pol = pol(0), l.clr_pol = pol(1);
    ports.push_back("S");
    ports.push_back("R");
  } else {
    fail(c, "unknown cell type");
  }
  if (l.has_d) {
    ports.push_back("D");
    ports.push_back("E");
  }
  check_port_set(c, ports);
  // "R" serves both as the reset of a DLATCH and as the clear of DLATCHSR and SR; a type uses it
  // in one of these roles.
  build_latches(c, l, 1, "D", "Q", "E", "R", "S", "R");
}

// The types are listed in the table just to get this message in place of "unknown cell type".
void YOSYS_JSON_IMPORTER::cell_no_clock(CELL_CTX& c) {
  fail(c, "flip-flops without a clock are not supported");
}

// Memory cells wait for the end of their module instance: the cells of one memory are collected
// into one RAM block (cdb_yosys_json_mem.h). Their connections are kept as bit handles.
void YOSYS_JSON_IMPORTER::cell_memory(CELL_CTX& c) {
  YJ_MEM_CELL m;
  m.m_name = c.name;
  m.m_type = c.type;
  m.m_line = c.line;
  // The parameters are copied, because the cell's value is gone by the time build_memories() runs.
  if (const JSON_LITE_VALUE* params = c.json->find("parameters")) m.m_params = *params;
  const JSON_LITE_VALUE* conns = c.json->find("connections");
  if (!conns || !conns->is_object()) fail(c, "missing \"connections\"");
  for (const auto& [name, v] : conns->get_members()) {
    if (!v.is_array()) fail(c, "bits of port " + name + " must be an array");
    std::vector<uint32_t>& bits = m.m_ports[name];
    for (const JSON_LITE_VALUE& b : v.get_array()) {
      // Tested before parse_bit(), which would turn both into GND. The RAM builder gets undefined
      // bits marked as such.
      if (b.is_string() && (b.get_string() == "x" || b.get_string() == "z")) {
        bits.push_back(YJ_MEM_UNDEF);
        continue;
      }
      SIG s = parse_bit(b, *c.local, &c, c.line);
      if (s.is_const()) {
        bits.push_back(s.inv ? YJ_MEM_VCC : YJ_MEM_GND);
        continue;
      }
      // The handle is the new size plus 2: the first bit gives size 1 and handle 3, which
      // mem_sig() maps back to m_mem_bits[0].
      m_mem_bits.push_back(s);
      bits.push_back(static_cast<uint32_t>(m_mem_bits.size() + 2));
    }
  }
  m_mem_cells.push_back(std::move(m));
}

void YOSYS_JSON_IMPORTER::build_memories(const JSON_LITE_VALUE& mod, const std::string& prefix) {
  if (m_mem_cells.empty()) return;
  std::vector<YJ_MEM_CELL> cells;
  // The list is emptied at once and the cells live on in a local. They must outlive the loop,
  // since the results point back at them through m_cell.
  cells.swap(m_mem_cells);
  for (YJ_MEM_RESULT& r : yj_build_memories(m_file, prefix, mod.find("memories"), cells)) {
    add(r.m_node);
    for (const auto& [t, h] : r.m_inputs) connect(t, mem_sig(h));
    // A context for drive() alone: its name goes into the table of drivers and into messages. It
    // has no JSON value or net map, so port() cannot be used with it.
    CELL_CTX c;
    c.name = r.m_cell->m_name;
    c.type = r.m_cell->m_type;
    c.line = r.m_cell->m_line;
    // Outputs that the file ties to a constant or leaves undefined have handles below 3 and drive
    // nothing.
    for (const auto& [o, h] : r.m_outputs)
      if (h >= 3) drive(c, mem_sig(h), sig_of(o));
  }
}

// ---------------------------------------------------------------------------------------------
// Black boxes
// ---------------------------------------------------------------------------------------------

void YOSYS_JSON_IMPORTER::cell_black_box(CELL_CTX& c, const JSON_LITE_VALUE* module) {
  // Reads what the cell says about itself now and leaves the node for finish_black_boxes().
  // Outputs of known direction are driven at once, so other cells see these nets as driven.
  BOX_PENDING b;
  b.ctx = c;
  // The instance's net map ends with the instance, and the cell's value is reused for the next
  // cell: the bits, parameters and attributes are read here.
  b.ctx.local = nullptr;
  b.ctx.json = nullptr;
  b.declared = module != nullptr;
  const JSON_LITE_VALUE& conns = object_member(*c.json, "connections", &c);
  const JSON_LITE_VALUE& dirs = object_member(*c.json, "port_directions", &c, false);
  const JSON_LITE_VALUE* mod_ports = module ? &object_member(*module, "ports", &c, false) : nullptr;
  for (const auto& m : conns.get_members()) {
    BOX_PORT p;
    p.name = m.first;
    // The direction in the cell wins, and the module's own port list is asked next. If neither
    // gives one, dir stays -1 and is inferred later. A port that the declared module lacks is an
    // error when the cell gives no direction for it.
    const JSON_LITE_VALUE* d = dirs.find(m.first);
    if (!d && mod_ports) {
      const JSON_LITE_VALUE* mp = mod_ports->find(m.first);
      if (!mp || !mp->is_object()) fail(c, "module '" + c.type + "' has no port " + m.first);
      d = mp->find("direction");
    }
    if (d) {
      std::string dir = d->is_string() ? d->get_string() : std::string("?");
      if (dir == "input") p.dir = 0;
      else if (dir == "output") p.dir = 1;
      else if (dir == "inout") fail(c, "port " + m.first + " is an inout port, which black boxes do not support");
      else fail(c, "port " + m.first + " has the direction '" + dir + "' (expected input or output)");
    }
    p.bits = parse_bits(m.second, *c.local, &c, c.line);
    // parse_bits() turns undefined bits into GND, so the characters are noted separately. Bits of
    // {5, "x", "1"} give the string ".x1".
    p.kept.assign(p.bits.size(), '.');
    for (size_t i = 0; i < p.bits.size(); ++i) {
      const JSON_LITE_VALUE& v = m.second.get_array()[i];
      if (v.is_string()) p.kept[i] = v.get_string()[0];
    }
    b.ports.push_back(std::move(p));
  }
  // Parameters and attributes have the same form, so one body serves both. Integers are kept as
  // text with m_is_string off, so that they can be told from strings of digits.
  for (int pass = 0; pass < 2; ++pass) {
    const char* key = pass ? "attributes" : "parameters";
    for (const auto& m : object_member(*c.json, key, &c, false).get_members()) {
      CDB_BLACK_BOX_VALUE v;
      v.m_name = m.first;
      if (m.second.is_string()) {
        v.m_text = m.second.get_string();
      } else if (m.second.is_integer()) {
        v.m_is_string = false;
        v.m_text = int_text(m.second.get_integer());
      } else {
        fail(c, std::string(pass ? "attribute " : "parameter ") + m.first + " is " + m.second.get_kind_phrase() +
                    " (expected a string or an integer)");
      }
      (pass ? b.attrs : b.params).push_back(std::move(v));
    }
  }
  // Done after the loop above because b.ports grows there; here its elements stay in place.
  for (BOX_PORT& p : b.ports)
    if (p.dir == 1) drive_box_output(b, p);
  m_boxes.push_back(std::move(b));
}

// The output's bits are driven by nets whose terminals the node gets when it is built.
void YOSYS_JSON_IMPORTER::drive_box_output(BOX_PENDING& b, BOX_PORT& p) {
  for (SIG bit : p.bits) {
    // A net is made for constant bits too, although drive() ignores them, so that out_nets[i]
    // belongs to bits[i]. The terminal pointer stays null until the node exists.
    int32_t n = new_net();
    m_nets[n].drv = DRV_OTERM;
    p.out_nets.push_back(n);
    drive(b.ctx, bit, {n, false});
  }
}

void YOSYS_JSON_IMPORTER::finish_black_boxes() {
  for (BOX_PENDING& b : m_boxes) {
    for (BOX_PORT& p : b.ports) {
      // Settled box by box, in file order. Once a port has been taken as an output its nets count
      // as driven, so an undirected port on the same net in a later box, or later in this one,
      // becomes an input.
      if (p.dir >= 0) continue;
      // A port without a direction is an input when something else drives one of its bits or a
      // bit is a constant, and an output otherwise.
      p.dir = 1;
      for (SIG bit : p.bits)
        if (bit.is_const() || m_nets[bit.net].drv != DRV_NONE) p.dir = 0;
      if (p.dir == 1) drive_box_output(b, p);
    }
    auto* box = add(new CDB_SGATE_BLACK_BOX(b.ctx.name.c_str(), b.ctx.type));
    box->m_declared = b.declared;
    box->m_params = std::move(b.params);
    box->m_attrs = std::move(b.attrs);
    for (BOX_PORT& p : b.ports) {
      CDB_BLACK_BOX_PORT& bp = box->add_port(p.name, p.dir == 1, static_cast<unsigned>(p.bits.size()));
      // The string is stored just when the file gave at least one constant; an empty one means
      // that all bits were nets.
      if (p.kept.find_first_not_of('.') != std::string::npos) bp.m_kept = p.kept;
      for (size_t i = 0; i < p.bits.size(); ++i) {
        if (p.dir == 1) {
          // Fills in the pointer that drive_box_output() left open. This must happen before
          // run_document() connects the inputs, which goes through the terminal.
          m_nets[p.out_nets[i]].oterm = box->get_output_term(bp.m_first + static_cast<unsigned>(i));
          continue;
        }
        // Ties to 0 and 1 are connected like nets, since the signal already holds the constant.
        // Only undefined bits leave the terminal open.
        CDB_SGATE_ITERM* t = box->get_input_term(bp.m_first + static_cast<unsigned>(i));
        if (p.kept[i] == 'x' || p.kept[i] == 'z') continue;  // left unconnected, as the file gave it
        connect(t, p.bits[i]);
      }
      // An input keeps only its undefined bits; the others are ties or connections.
      if (p.dir == 0 && !bp.m_kept.empty()) {
        // The string "1x." becomes ".x.", because the 1 is now a tie on the terminal. If no
        // undefined bit is left, the string is emptied.
        for (char& k : bp.m_kept)
          if (k != 'x' && k != 'z') k = '.';
        if (bp.m_kept.find_first_not_of('.') == std::string::npos) bp.m_kept.clear();
      }
    }
  }
  m_boxes.clear();
}

// ---------------------------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------------------------

const JSON_LITE_VALUE& YOSYS_JSON_IMPORTER::object_member(const JSON_LITE_VALUE& v, const char* key,
                                                          const CELL_CTX* c, bool required_object) const {
  // Shared by calls for absent members, so callers can loop over or search the result without a
  // null test. Returning a reference needs an object that outlives the call, hence static.
  static const JSON_LITE_VALUE empty_object = json_lite_parse("{}");
  const JSON_LITE_VALUE* m = v.find(key);
  if (!m) {
    // `required_object` decides only about a missing member. One that is present but not an object
    // is an error in both cases.
    if (!required_object) return empty_object;
    if (c) fail(*c, std::string("missing \"") + key + "\"");
    fail_at(v.get_line(), std::string("missing \"") + key + "\"");
  }
  if (!m->is_object()) {
    std::string reason = std::string("\"") + key + "\" must be an object, not " + m->get_kind_phrase();
    if (c) fail(*c, reason);
    fail_at(m->get_line(), reason);
  }
  return *m;
}

std::string YOSYS_JSON_IMPORTER::choose_top(const std::string& top) const {
  const auto& mods = m_modules->get_members();
  // A name given by the caller wins over marks in the file and has to match exactly.
  if (!top.empty()) {
    for (const auto& m : mods)
      if (m.first == top) return top;
    fail_at(0, "no module named '" + top + "'");
  }
  const std::pair<std::string, JSON_LITE_VALUE>* marked = nullptr;
  for (const auto& m : mods) {
    const JSON_LITE_VALUE* attrs = m.second.find("attributes");
    const JSON_LITE_VALUE* t = attrs && attrs->is_object() ? attrs->find("top") : nullptr;
    if (!t) continue;
    // Yosys writes attributes as integers or as strings of bits, so
    // "00000000000000000000000000000001" counts as on and a string of zeros as off.
    bool on = t->is_integer() ? t->get_integer() != 0
                              : (t->is_string() && t->get_string().find('1') != std::string::npos);
    if (!on) continue;
    if (marked)
      fail_at(m.second.get_line(), "modules '" + marked->first + "' and '" + m.first +
                                       "' are both marked top; name the top module (--top)");
    marked = &m;
  }
  if (marked) return marked->first;
  // Without a mark the top is the one module that no cell instantiates. This reads the cells of
  // each module once, as they are still in the text. Cell types such as $add also land in the map,
  // which does no harm.
  std::map<std::string, bool> used;
  for (const auto& m : mods) {
    const JSON_LITE_VALUE* cells = m.second.find("cells");
    if (!cells || !cells->is_object()) continue;
    m_doc->for_each_member(*cells, [&](const std::string&, const JSON_LITE_VALUE& cell) {
      const JSON_LITE_VALUE* type = cell.find("type");
      if (type && type->is_string()) used[type->get_string()] = true;
    });
  }
  std::vector<std::string> roots;
  for (const auto& m : mods) {
    const JSON_LITE_VALUE* attrs = m.second.find("attributes");
    // An unused library cell would look like a top module, so modules with either attribute are
    // left out, whatever its value.
    bool blackbox = attrs && attrs->is_object() && (attrs->find("blackbox") || attrs->find("whitebox"));
    if (!used.count(m.first) && !blackbox) roots.push_back(m.first);
  }
  if (roots.size() == 1) return roots[0];
  // No root means that the modules instantiate one another in a circle or that the remaining ones
  // are black boxes. Several roots are listed in the message so that one can be named.
  if (roots.empty()) fail_at(m_modules->get_line(), "no top module: every module is instantiated or a blackbox");
  std::string list;
  for (const auto& r : roots) list += (list.empty() ? "'" : ", '") + r + "'";
  fail_at(m_modules->get_line(), "several candidate top modules (" + list + "); name one");
}

void YOSYS_JSON_IMPORTER::record_netnames(const JSON_LITE_VALUE& mod, const std::string& prefix,
                                          LOCAL_MAP& local) {
  const JSON_LITE_VALUE& netnames = object_member(mod, "netnames", nullptr, false);
  // Runs before the cells of the instance, because registers take their power-up value from the
  // nets set here. The names are offered to name_net() for each bit and the best one stays.
  members(netnames, [&](const std::string& nn_name, const JSON_LITE_VALUE& w) {
    if (!w.is_object()) fail_at(w.get_line(), "netname '" + nn_name + "' must be an object");
    const JSON_LITE_VALUE* bits_v = w.find("bits");
    if (!bits_v) fail_at(w.get_line(), "netname '" + nn_name + "' has no \"bits\"");
    SIGV bits = parse_bits(*bits_v, local, nullptr, w.get_line());
    const JSON_LITE_VALUE* hide = w.find("hide_name");
    // A name that begins with '$' was made by Yosys and counts as hidden even when hide_name is
    // absent.
    bool hidden = (hide && hide->is_integer() && hide->get_integer() != 0) ||
                  (!nn_name.empty() && nn_name[0] == '$');
    const JSON_LITE_VALUE* off = w.find("offset");
    int64_t offset = off && off->is_integer() ? off->get_integer() : 0;
    const JSON_LITE_VALUE* upto_v = w.find("upto");
    bool upto = upto_v && upto_v->is_integer() && upto_v->get_integer() != 0;
    // The attribute is written with the highest bit first, so it is reversed to match the order of
    // `bits`. For "01" the reversed text is "10", and bit 0 powers up high.
    std::string init;
    const JSON_LITE_VALUE* attrs = w.find("attributes");
    if (attrs && attrs->is_object())
      if (const JSON_LITE_VALUE* iv = attrs->find("init"); iv && iv->is_string()) init.assign(iv->get_string().rbegin(), iv->get_string().rend());
    // A hidden wire is never written by its name: its src is not kept (most wires of a large
    // design are hidden).
    bool keep = false;
    std::vector<CDB_BLACK_BOX_VALUE> kept = kept_attributes(w, &keep);
    if (!kept.empty() && (keep || !hidden)) m_netlist->m_source_attributes.m_wires[prefix + nn_name] = std::move(kept);
    unsigned width = static_cast<unsigned>(bits.size());
    for (unsigned i = 0; i < width; ++i) {
      if (bits[i].is_const()) continue;
      // The prefix is put in front of the finished bit name, so bit 2 of q in instance u1 is
      // "u1|q[2]". At the top the prefix is empty.
      name_net(bits[i].net, prefix + bit_name(nn_name, width, i, offset, upto), hidden ? 2 : 1);
      // Only 0 and 1 are stored, so an undefined bit here does not erase a value that another name
      // of the same net has given.
      if (i < init.size() && (init[i] == '0' || init[i] == '1')) m_nets[bits[i].net].init = init[i];
      if (keep) observe(bits[i], prefix + bit_name(nn_name, width, i, offset, upto));
    }
  });
}

void YOSYS_JSON_IMPORTER::import_instance(CELL_CTX& c, const JSON_LITE_VALUE& sub,
                                          std::vector<std::string>& stack) {
  // The stack holds the modules around this cell, the top included. Flattening a module inside
  // itself would not end, so it is refused before its body is entered.
  if (std::find(stack.begin(), stack.end(), c.type) != stack.end())
    fail(c, "module '" + c.type + "' instantiates itself");
  if (stack.size() > CDB_YOSYS_JSON_MAX_DEPTH)
    fail(c, "the hierarchy is more than " + int_text(CDB_YOSYS_JSON_MAX_DEPTH) +
                " module instances deep, the most the reader takes");
  const JSON_LITE_VALUE& ports = object_member(sub, "ports", &c);
  const JSON_LITE_VALUE* conns = c.json->find("connections");
  if (!conns || !conns->is_object()) fail(c, "missing \"connections\"");
  // Checked from the side of the connections, because the loop below goes over the module's ports
  // and would pass over a surplus one.
  for (const auto& m : conns->get_members())
    if (!ports.find(m.first)) fail(c, "module '" + c.type + "' has no port " + m.first);
  // A fresh map for each instance: bit 5 of the child has nothing to do with bit 5 of the parent,
  // or of another instance of the same module. The ports tie the two maps together, and
  // import_body() goes on with this one.
  LOCAL_MAP child;
  std::string child_prefix = c.name + "|";
  for (const auto& p : ports.get_members()) {
    const JSON_LITE_VALUE* dir = p.second.find("direction");
    const JSON_LITE_VALUE* bits_v = p.second.find("bits");
    if (!dir || !dir->is_string() || !bits_v) fail(c, "port " + p.first + " of module '" + c.type + "' is malformed");
    SIGV inner = parse_bits(*bits_v, child, &c, c.line);
    const JSON_LITE_VALUE* conn = conns->find(p.first);
    SIGV outer = conn ? parse_bits(*conn, *c.local, &c, c.line) : SIGV();
    // An open input then reads 0. An open output has constants on the outside, which drive()
    // skips, so the child's net simply has no reader there.
    if (outer.empty()) outer.assign(inner.size(), k_gnd);  // an unconnected port
    if (outer.size() != inner.size())
      fail(c, "port " + p.first + " has " + int_text(static_cast<int64_t>(outer.size())) +
                  " bits where module '" + c.type + "' has " + int_text(static_cast<int64_t>(inner.size())));
    const std::string& d = dir->get_string();
    // Inputs carry the parent's signal into the child, and outputs carry the child's out. The
    // links are aliases, so it does not matter that the child's own drivers are not known yet.
    if (d == "input") {
      for (size_t i = 0; i < inner.size(); ++i) drive(c, inner[i], outer[i]);
    } else if (d == "output") {
      for (size_t i = 0; i < inner.size(); ++i) drive(c, outer[i], inner[i]);
    } else {
      fail(c, "port " + p.first + " of module '" + c.type + "' has the direction '" + d + "' (expected input or output)");
    }
  }
  // The name is on the stack exactly while the body is read, so two instances side by side are
  // allowed and nesting in itself is not.
  stack.push_back(c.type);
  import_body(sub, child_prefix, child, stack);
  stack.pop_back();
}

void YOSYS_JSON_IMPORTER::import_body(const JSON_LITE_VALUE& mod, const std::string& prefix,
                                      LOCAL_MAP& local, std::vector<std::string>& stack) {
  // An instance is imported in the middle of its parent's cell loop. The parent's memory cells
  // gathered so far are set aside, or the child would build them under its own prefix and against
  // its own memories.
  std::vector<YJ_MEM_CELL> outer_memories;  // of the instance around this one
  outer_memories.swap(m_mem_cells);
  record_netnames(mod, prefix, local);
  const JSON_LITE_VALUE& cells = object_member(mod, "cells", nullptr, false);
  members(cells, [&](const std::string& cell_name, const JSON_LITE_VALUE& cell) {
    CELL_CTX c;
    c.name = prefix + cell_name;
    c.json = &cell;
    c.line = cell.get_line();
    c.local = &local;
    if (!cell.is_object()) fail_at(c.line, "cell '" + c.name + "' must be an object");
    const JSON_LITE_VALUE* type = cell.find("type");
    if (!type || !type->is_string()) {
      c.type = "?";
      fail(c, "missing cell \"type\"");
    }
    c.type = type->get_string();
    // The file's modules are looked up before the built-in types, so a module defined in the file
    // is used whatever its name.
    if (const JSON_LITE_VALUE* sub = m_modules->find(c.type)) {
      if (!sub->is_object()) fail(c, "module '" + c.type + "' must be an object");
      const JSON_LITE_VALUE* attrs = sub->find("attributes");
      if (attrs && attrs->is_object() && (attrs->find("blackbox") || attrs->find("whitebox"))) {
        cell_black_box(c, sub);
        return;
      }
      import_instance(c, *sub, stack);
      return;
    }
    if (c.type == "$scopeinfo") return;  // names a flattened scope; no logic
    // Keep and src of Yosys's cells go with the nodes made of them (black boxes keep all their
    // attributes). Gate-level cells become gates that are written without names: only their keep
    // is kept (a gate-level design has a million of them).
    bool keep = false;
    std::vector<CDB_BLACK_BOX_VALUE> kept = c.type[0] == '$' ? kept_attributes(cell, &keep) : std::vector<CDB_BLACK_BOX_VALUE>();
    if (!keep && c.type.compare(0, 2, "$_") == 0) kept.clear();
    if (!kept.empty()) {
      m_netlist->m_source_attributes.m_cells[c.name] = std::move(kept);
      // Registers this cell makes are appended to m_registers, so those from this index on belong
      // to it. An index is used because the vector may move.
      const size_t registers = m_registers.size();
      import_cell(c);
      for (size_t i = registers; i < m_registers.size(); ++i) {
        CDB_SGATE_NODE* r = m_registers[i].first;
        m_attributed_registers.emplace_back(r, c.name);
        if (keep && r->get_sgate_type() == CDB_SGATE_DFF_ENUM) r->m_attr[0] = static_cast<uint8_t>(r->m_attr[0] | 0x04);
      }
      // The observers are queued like other inputs and find their drivers at the end. Instances
      // and declared black boxes have left this function earlier.
      if (keep) keep_cell_outputs(c);
      return;
    }
    import_cell(c);
  });
  // Must come after the last cell, since the ports and initial contents of one memory are spread
  // over several cells.
  build_memories(mod, prefix);
  m_mem_cells.swap(outer_memories);
}

// Exact names in the table come first, then the families whose names carry polarities. A name
// without a leading '$' that the file does not define is a black box, and an unknown '$' name is
// an error, because its function would be lost.
void YOSYS_JSON_IMPORTER::import_cell(CELL_CTX& c) {
  auto it = cell_table().find(c.type);
  if (it != cell_table().end()) {
    (this->*(it->second))(c);
    return;
  }
  // The prefix "$_DFF" also covers $_DFFE_, $_DFFSR_ and $_DFFSRE_. The closing '_' is required
  // here because cell_gate_ff() cuts the name up without checking for it.
  bool gate_ff = c.type.size() > 4 && c.type.compare(0, 2, "$_") == 0 && c.type.back() == '_' &&
                 (c.type.compare(0, 5, "$_DFF") == 0 || c.type.compare(0, 6, "$_SDFF") == 0 ||
                  c.type.compare(0, 7, "$_ALDFF") == 0);
  if (gate_ff) {
    cell_gate_ff(c);
    return;
  }
  if (c.type.compare(0, 9, "$_DLATCH_") == 0 || c.type.compare(0, 11, "$_DLATCHSR_") == 0 ||
      c.type.compare(0, 5, "$_SR_") == 0) {
    cell_gate_latch(c);
    return;
  }
  if (!c.type.empty() && c.type[0] != '$') {
    cell_black_box(c, nullptr);
    return;
  }
  fail(c, "unknown cell type");
}

// *keep is written only when a usable "keep" is present, so the caller has to start it at false.
// Values that are neither strings nor integers are passed over.
std::vector<CDB_BLACK_BOX_VALUE> YOSYS_JSON_IMPORTER::kept_attributes(const JSON_LITE_VALUE& owner, bool* keep) const {
  std::vector<CDB_BLACK_BOX_VALUE> out;
  const JSON_LITE_VALUE* attrs = owner.find("attributes");
  if (!attrs || !attrs->is_object()) return out;
  for (const char* name : {"keep", "src"}) {
    const JSON_LITE_VALUE* v = attrs->find(name);
    if (!v || !(v->is_string() || v->is_integer())) continue;
    CDB_BLACK_BOX_VALUE a;
    a.m_name = name;
    a.m_is_string = v->is_string();
    a.m_text = v->is_string() ? v->get_string() : int_text(v->get_integer());
    if (a.m_name == "keep")
      *keep = v->is_integer() ? v->get_integer() != 0 : a.m_text.find('1') != std::string::npos;
    out.push_back(std::move(a));
  }
  return out;
}

// A kept cell keeps what it drives: every bit of its output ports is observed.
void YOSYS_JSON_IMPORTER::keep_cell_outputs(const CELL_CTX& c) {
  const JSON_LITE_VALUE* dirs = c.json->find("port_directions");
  const JSON_LITE_VALUE* conns = c.json->find("connections");
  // Without directions the outputs cannot be told from the inputs, so such a cell gets no
  // observers.
  if (!dirs || !dirs->is_object() || !conns || !conns->is_object()) return;
  for (const auto& [port, dir] : dirs->get_members()) {
    const JSON_LITE_VALUE* bits = conns->find(port);
    if (!bits || !dir.is_string() || dir.get_string() != "output") continue;
    for (SIG s : parse_bits(*bits, *c.local, &c, c.line)) observe(s, "");
  }
}

void YOSYS_JSON_IMPORTER::import_top(const std::string& name) {
  const JSON_LITE_VALUE& mod = *m_modules->find(name);
  if (!mod.is_object()) fail_at(mod.get_line(), "module '" + name + "' must be an object");
  // The map for the top module, shared with import_body() below, so the port bits and the cells'
  // bits meet in the same nets.
  LOCAL_MAP local;
  const JSON_LITE_VALUE& ports = object_member(mod, "ports", nullptr, false);
  const JSON_LITE_VALUE& netnames = object_member(mod, "netnames", nullptr, false);
  struct OUT_PIN {
    CDB_SGATE_IO* pin;
    SIG sig;
  };
  std::vector<OUT_PIN> outs;
  // The netnames of the ports (the first of each name), for their offsets and directions.
  std::unordered_set<std::string> port_names;
  for (const auto& p : ports.get_members()) port_names.insert(p.first);
  std::unordered_map<std::string, JSON_LITE_VALUE> port_netnames;
  // Copied by value, since a member's value need not outlive the callback. Only wires named like a
  // port are copied, which keeps the table small in a large design.
  members(netnames, [&](const std::string& key, const JSON_LITE_VALUE& w) {
    if (port_names.count(key)) port_netnames.emplace(key, w);
  });
  for (const auto& p : ports.get_members()) {
    const JSON_LITE_VALUE& pv = p.second;
    if (!pv.is_object()) fail_at(pv.get_line(), "port '" + p.first + "' must be an object");
    const JSON_LITE_VALUE* dir = pv.find("direction");
    const JSON_LITE_VALUE* bits_v = pv.find("bits");
    if (!dir || !dir->is_string()) fail_at(pv.get_line(), "port '" + p.first + "' has no \"direction\"");
    if (!bits_v) fail_at(pv.get_line(), "port '" + p.first + "' has no \"bits\"");
    SIGV bits = parse_bits(*bits_v, local, nullptr, pv.get_line());
    int64_t offset = 0;
    bool upto = false;
    if (auto it = port_netnames.find(p.first); it != port_netnames.end() && it->second.is_object()) {
      const JSON_LITE_VALUE* nn = &it->second;
      if (const JSON_LITE_VALUE* o = nn->find("offset"); o && o->is_integer()) offset = o->get_integer();
      if (const JSON_LITE_VALUE* u = nn->find("upto"); u && u->is_integer()) upto = u->get_integer() != 0;
    }
    const std::string& d = dir->get_string();
    unsigned width = static_cast<unsigned>(bits.size());
    for (unsigned i = 0; i < width; ++i) {
      std::string pin_name = bit_name(p.first, width, i, offset, upto);
      if (d == "input") {
        // The pin is made even if its bit is a constant, so that the design keeps its full set of
        // pins. Such a pin just drives nothing.
        auto* pin = add(new CDB_SGATE_IO(pin_name.c_str(), CDB_IO_INPUT));
        if (bits[i].is_const()) continue;
        NET& n = m_nets[bits[i].net];
        // No cell has been read at this point, so a driver found here can come only from another
        // input pin on the same bit.
        if (n.drv != DRV_NONE) fail_at(pv.get_line(), "input port bit '" + pin_name + "' appears twice");
        n.drv = DRV_OTERM;
        n.oterm = pin->get_single_oterm();
        name_net(bits[i].net, pin_name, 1);
      } else if (d == "output") {
        auto* pin = add(new CDB_SGATE_IO(pin_name.c_str(), CDB_IO_OUTPUT));
        // Output pins are collected and connected after the body. They take rank 0 for naming, so
        // a register behind an output gets the pin's name.
        outs.push_back({pin, bits[i]});
        if (!bits[i].is_const()) name_net(bits[i].net, pin_name, 0);
      } else {
        fail_at(pv.get_line(), "port '" + p.first + "' has the direction '" + d + "' (expected input or output)");
      }
    }
  }
  // The top's own name is on the stack from the start, so a cell somewhere below that instantiates
  // the top is reported as recursion.
  std::vector<std::string> stack{name};
  import_body(mod, "", local, stack);
  for (OUT_PIN& o : outs) connect(o.pin->get_single_iterm(), o.sig);
}

// Each module's "cells" and "netnames" stay in the text, read member by member when imported.
bool defer_cells_and_netnames(const std::vector<std::string>& keys) {
  // Matches paths of three keys, such as "modules", "alu", "cells". The module's other members,
  // its ports among them, are read into the tree at once.
  return keys.size() == 3 && keys[0] == "modules" && (keys[2] == "cells" || keys[2] == "netnames");
}

std::unique_ptr<CDB_SGATE_NETLIST> YOSYS_JSON_IMPORTER::run(const std::string& text, const std::string& top) {
  try {
    m_doc = std::make_unique<JSON_LITE_DOCUMENT>(text, defer_cells_and_netnames);
  } catch (const JSON_LITE_ERROR& e) {
    // Syntax errors are turned into the importer's own error type with the file's name, so callers
    // have one type to catch.
    throw CDB_IMPORT_ERROR(m_file, e.line(), "", e.reason());
  }
  return run_checked(top);
}

std::unique_ptr<CDB_SGATE_NETLIST> YOSYS_JSON_IMPORTER::run(std::istream& in, const std::string& top) {
  try {
    m_doc = std::make_unique<JSON_LITE_DOCUMENT>(in, defer_cells_and_netnames);
  } catch (const JSON_LITE_ERROR& e) {
    throw CDB_IMPORT_ERROR(m_file, e.line(), "", e.reason());
  }
  return run_checked(top);
}

// The members of objects left in the file are checked as they are read.
std::unique_ptr<CDB_SGATE_NETLIST> YOSYS_JSON_IMPORTER::run_checked(const std::string& top) {
  // Deferred parts are parsed during the import, so a syntax error inside a cell shows up here and
  // not when the document is opened.
  try {
    return run_document(top);
  } catch (const JSON_LITE_ERROR& e) {
    throw CDB_IMPORT_ERROR(m_file, e.line(), "", e.reason());
  }
}

std::unique_ptr<CDB_SGATE_NETLIST> YOSYS_JSON_IMPORTER::run_document(const std::string& top) {
  const JSON_LITE_VALUE& doc = m_doc->root();
  if (!doc.is_object()) fail_at(doc.get_line(), "the file is not a JSON object");
  m_modules = &object_member(doc, "modules", nullptr);
  if (m_modules->get_members().empty()) fail_at(m_modules->get_line(), "the file holds no module");
  // The top is chosen before the netlist is made, because the netlist takes its name.
  std::string top_name = choose_top(top);
  m_netlist = std::make_unique<CDB_SGATE_NETLIST>(top_name.c_str());
  import_top(top_name);
  // Has to stand between the import and the loop below: the direction of a port can be inferred
  // once the other drivers are known, and the loop needs the terminals of the boxes' outputs.
  finish_black_boxes();
  for (auto& [t, s] : m_pending) {
    // Drivers are complete from here on, so resolve() may store its shortcuts. An input on an
    // undriven net becomes the constant 0, and one on its inversion the constant 1.
    SIG r = resolve(s);
    if (r.is_const()) {
      t->set_constant(r.inv);
    } else {
      // After resolve() the net is driven by a terminal, so the pointer is set. The inversions of
      // the whole chain end up as one flag on the reading terminal.
      m_nets[r.net].oterm->insert_fanout(t);
      t->set_inverted(r.inv);
    }
  }
  m_pending.clear();
  name_registers();
  auto& cells = m_netlist->m_source_attributes.m_cells;
  // Attributes were filed under the cell's name, but name_registers() may just have renamed the
  // node. They are copied to the new name, and each bit of a wide register gets its own copy.
  for (const auto& [reg, cell] : m_attributed_registers)
    if (reg->get_name() != cell) cells[reg->get_name()] = cells[cell];
  std::string problem = cdb_check_netlist(m_netlist.get());
  if (!problem.empty()) fail_at(0, "the design does not form a valid netlist: " + problem);
  m_netlist->set_dirty(false);
  // A member is not moved implicitly on return, so std::move is needed here. The importer holds no
  // netlist afterwards.
  return std::move(m_netlist);
}

}  // namespace

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_yosys_json(const std::string& text, const std::string& file_name,
                                                       const std::string& top) {
  // The importer is a temporary, so its document and tables are freed when the call returns and
  // just the netlist remains.
  return YOSYS_JSON_IMPORTER(file_name).run(text, top);
}

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_yosys_json(std::istream& in, const std::string& file_name,
                                                       const std::string& top) {
  // A stream that can seek is read in pieces, the others whole.
  if (in.tellg() != std::streampos(-1)) return YOSYS_JSON_IMPORTER(file_name).run(in, top);
  in.clear();
  std::ostringstream ss;
  // Copies the rest of the stream into memory, since the parts that are left in the text must be
  // readable again later and a stream like a pipe cannot go back.
  ss << in.rdbuf();
  return cdb_read_yosys_json(ss.str(), file_name, top);
}

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_yosys_json_file(const std::string& path, const std::string& top) {
  // Binary mode keeps line ends untranslated on Windows, so positions in the stream are plain byte
  // offsets.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CDB_IMPORT_ERROR(path, 0, "", "cannot open the file");
  return cdb_read_yosys_json(in, path, top);
}
