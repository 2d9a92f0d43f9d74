// BLIF netlists in and out, and the error that every netlist importer throws.
//
// Reading (`.model`, `.inputs`, `.outputs`, `.names`, `.latch`, `.end`, as the ISCAS and EPFL suites
// and logic-synthesis tools write them): every `.inputs` name becomes an input pin and every
// `.outputs` name an output pin of that name; a `.names` cover becomes a comb gate when it is an AND,
// OR or XOR of literals, a wire or an inverter when it has one input, a constant when it has none,
// a LUT when it has up to six inputs, and AND/OR sum-of-products gates beyond; a `.latch` becomes a
// register named after its output, clocked by its control net (`fe` inverts the clock). A latch
// without a control net is clocked by an input pin named "$blif_clock", which the writer leaves out
// again. Init values 0 and 1 set the power-up level, 2 and 3 (and no value) make it a don't care.
//
// Writing: every node, operator and cell is bit-blasted into `.names` and `.latch` with the
// simulator's semantics, so that two written netlists can be checked against each other by an
// independent tool (`cec`, latches matched by name). Synchronous register controls (enable,
// synchronous clear and load) are folded into the latch's data logic; a register with a live
// asynchronous control (clear, preset or load) has no BLIF form and is reported as an error.
#pragma once

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

#include "cdb_sgate_sys.h"

// A malformed or unsupported netlist file. The message names the file, the line when known, the
// cell or register when there is one, and the reason: "f.json:12: cell 'add1' ($add): reason".
class CDB_IMPORT_ERROR : public std::runtime_error {
 public:
  CDB_IMPORT_ERROR(const std::string& file, unsigned line, const std::string& cell,
                   const std::string& reason, const std::string& cell_type = "");
  const std::string& file() const { return m_file; }
  unsigned line() const { return m_line; }  // 0 when unknown
  const std::string& cell() const { return m_cell; }  // empty when the problem is not one cell's
  const std::string& cell_type() const { return m_cell_type; }
  const std::string& reason() const { return m_reason; }

 private:
  std::string m_file;
  unsigned m_line;
  std::string m_cell;
  std::string m_reason;
  std::string m_cell_type;
};

// The name of the clock input that BLIF latches without a control net share.
extern const char* const CDB_BLIF_GLOBAL_CLOCK;

std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_blif(std::istream& in, const std::string& file_name);
std::unique_ptr<CDB_SGATE_NETLIST> cdb_read_blif_file(const std::string& path);

// The model is named after the netlist (or "top" when it has no name).
void cdb_write_blif(const CDB_SGATE_NETLIST* netlist, std::ostream& out, const std::string& file_name);
void cdb_write_blif_file(const CDB_SGATE_NETLIST* netlist, const std::string& path);
