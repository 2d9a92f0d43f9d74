// Library-function components: parameterised nodes (sgate type CDB_SGATE_COMPONENT_ENUM) that the
// host creates for the passes, with named parameters and named ports.
//
// A port is a name, a bus flag and a bit ("clock", "data[3]", "q[0]"). Every terminal of a
// component belongs to one port bit: its port type is the index of that bit in the component's
// pin table, so the terminal lists may be in any order and grow as ports are connected. An input
// port bit that has no terminal reads its default value.
//
// The one component with a function is the counter (parameter LPM_TYPE = "LPM_COUNTER"):
//   parameters  LPM_WIDTH (1 to 65535 bits), LPM_DIRECTION "UP", "DOWN" or "UNUSED" (default
//               "UNUSED": the updown input decides)
//   inputs      clock (required), clk_en (default 1), cnt_en (1), updown (1 = up), aclr, aset,
//               aload, sclr, sset, sload (0), data[0..w-1] (0); outputs q[0..w-1]
//   function    q = aclr ? 0 : aset ? all ones : aload ? data : state, at once; at a rising clock
//               edge with clk_en: state = sclr ? 0 : sset ? all ones : sload ? data :
//               cnt_en ? state +/- 1 (modulo 2^w) : state. It powers up at 0.
// cdb_lower_components rewrites counters into registers and gates of that function: the one
// definition of it, which the simulator evaluates and the BLIF and Yosys JSON writers emit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cdb_sgate_sys.h"

struct CDB_COMPONENT_PARAM {
  std::string m_name;
  bool m_is_int = false;
  int64_t m_int = 0;
  std::string m_text;
};

struct CDB_COMPONENT_PIN {
  std::string m_port;
  bool m_bus = false;
  unsigned m_bit = 0;
  bool operator==(const CDB_COMPONENT_PIN& o) const {
    return m_port == o.m_port && m_bus == o.m_bus && m_bit == o.m_bit;
  }
};

// The component type the counter inference creates its counters with.
constexpr unsigned CDB_COMPONENT_TYPE_LPM = 6;
// The DSP components of the older families (cdb_vexmult.cpp), known by their component type
// when they carry no LPM_TYPE.
constexpr unsigned CDB_COMPONENT_TYPE_VEXMULT_ACCUM = 0;
constexpr unsigned CDB_COMPONENT_TYPE_VEXMULT_ADD = 1;

class GW_HOST_API CDB_SGATE_COMPONENT : public CDB_SGATE_NODE {
 public:
  CDB_SGATE_COMPONENT(const char* name, unsigned component_type);
  unsigned get_component_type() const { return m_component_type; }

  // Parameters, in the order they were first set; setting one again replaces its value.
  void set_int_parameter(const std::string& name, int64_t value);
  void set_string_parameter(const std::string& name, const std::string& value);
  const CDB_COMPONENT_PARAM* find_parameter(const std::string& name) const;
  const std::vector<CDB_COMPONENT_PARAM>& parameters() const { return m_params; }

  // Pins: the index of a port bit in the pin table, added when missing.
  unsigned pin_index(const CDB_COMPONENT_PIN& pin);
  const std::vector<CDB_COMPONENT_PIN>& pins() const { return m_pins; }
  // "name" for a scalar port, "name[bit]" for a bus; the pin of a terminal by its port type.
  static std::string pin_label(const CDB_COMPONENT_PIN& pin);
  // Parses a label; false when it is not "name" or "name[bit]" with a name of letters, digits
  // and '_' that starts with a letter or '_', and a decimal bit below 65536.
  static bool parse_pin_label(const std::string& label, CDB_COMPONENT_PIN* pin);
  const CDB_COMPONENT_PIN* pin_of(unsigned port_type) const {
    return port_type < m_pins.size() ? &m_pins[port_type] : nullptr;
  }

  // The terminal of a port bit, or null; create_* adds a new one (the bit must have none yet).
  CDB_SGATE_ITERM* find_input(const std::string& port, unsigned bit) const;
  CDB_SGATE_OTERM* find_output(const std::string& port, unsigned bit) const;
  CDB_SGATE_ITERM* create_input(const std::string& port, bool bus, unsigned bit);
  CDB_SGATE_OTERM* create_output(const std::string& port, bool bus, unsigned bit);

  // The counter's parameters: whether LPM_TYPE is "LPM_COUNTER", its width, and its direction
  // (1 up, -1 down, 0 decided by the updown input).
  bool is_counter() const;
  unsigned counter_width() const;
  int counter_direction() const;

  const char* get_type_name() const override { return "component"; }
  CDB_SGATE_NODE* clone_node_shape() const override;

 private:
  unsigned m_component_type;
  std::vector<CDB_COMPONENT_PARAM> m_params;
  std::vector<CDB_COMPONENT_PIN> m_pins;
};

inline CDB_SGATE_COMPONENT* cdb_cast_to_component(CDB_SGATE_NODE* n) {
  return n && n->get_sgate_type() == CDB_SGATE_COMPONENT_ENUM ? static_cast<CDB_SGATE_COMPONENT*>(n) : nullptr;
}
inline const CDB_SGATE_COMPONENT* cdb_cast_to_component(const CDB_SGATE_NODE* n) {
  return n && n->get_sgate_type() == CDB_SGATE_COMPONENT_ENUM ? static_cast<const CDB_SGATE_COMPONENT*>(n)
                                                              : nullptr;
}

// What is wrong with a component, or "" when it is sound: every terminal names a pin; no pin has
// two terminals; inputs are inputs and outputs outputs; a counter has its parameters with sound
// values, a clock, only the ports above, bits below its width and every q bit.
std::string cdb_check_component(const CDB_SGATE_COMPONENT* comp);

// Whether the netlist holds a component.
bool cdb_netlist_has_components(const CDB_SGATE_NETLIST* netlist);
// Where a lowered component output went: output `m_output` of the component with id `m_id` is now
// `m_oterm`.
struct CDB_LOWERED_OUTPUT {
  uint32_t m_id = 0;
  unsigned m_output = 0;
  CDB_SGATE_OTERM* m_oterm = nullptr;
};
// Replaces every counter by one register per bit and the gates of its function, and destroys
// it; the q outputs' fanouts and instance names move to the registers' outputs (listed in
// `moved` when given). A component that fails cdb_check_component is an internal error.
GW_HOST_API void cdb_lower_components(CDB_SGATE_NETLIST* netlist, std::vector<CDB_LOWERED_OUTPUT>* moved = nullptr);
// MAC cells (cdb_mac.h) are lowered here too.

// vexmult_accum and vexmult_add (cdb_vexmult.cpp): whether the component is one, what is wrong
// with it ("" when sound), and its lowering into registers, operators and gates.
bool cdb_is_vexmult_component(const CDB_SGATE_COMPONENT* comp);
std::string cdb_check_vexmult_component(const CDB_SGATE_COMPONENT* comp);
void cdb_lower_vexmult_component(CDB_SGATE_NETLIST* netlist, CDB_SGATE_COMPONENT* comp,
                                 std::vector<CDB_LOWERED_OUTPUT>* moved);
// A copy of the netlist with its components lowered (the writers' form).
std::unique_ptr<CDB_SGATE_NETLIST> cdb_lowered_copy(const CDB_SGATE_NETLIST* netlist);
