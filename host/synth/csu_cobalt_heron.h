// The host's timing-netlist dumper: writes a netlist with the slack of every output terminal
// and connection, read from an attached timing source, as a text file.
//
// File syntax (one record a line):
//   timing_netlist 1
//   family <device family>
//   node <id> <type name> "<hierarchical name>"
//   out <index> slack <int> ratio <%.4f>             (each output terminal of the node above)
//   in <index> from <driver id>.<output index> slack <int> ratio <%.4f>   (each driven input)
//   in <index> const <0|1> | in <index> open         (tied and unconnected inputs)
//   end
#pragma once

#include "gw_export.h"

#include <cstdint>
#include <string>

class CDB_SGATE_ITERM;
class CDB_SGATE_NETLIST;
class CDB_SGATE_OTERM;

struct CSU_SGATE_NETLIST_TYPES {
  using NETLIST = CDB_SGATE_NETLIST;
  using OTERM = CDB_SGATE_OTERM;
  using ITERM = CDB_SGATE_ITERM;
};

// The timing source of the dumper; the user derives from it. It is never deleted through this
// base.
template <class TYPES>
class CSU_CH_TIMING_INFO {
 public:
  virtual int32_t get_slack_of_oterm(typename TYPES::OTERM* oterm) = 0;
  virtual int32_t get_slack_of_connection(typename TYPES::ITERM* iterm) = 0;
  virtual double get_slack_ratio_of_oterm(typename TYPES::OTERM* oterm) = 0;
  virtual double get_slack_ratio_of_connection(typename TYPES::ITERM* iterm) = 0;

 protected:
  ~CSU_CH_TIMING_INFO() = default;
};

class GW_HOST_API CSU_COBALT_HERON {
 public:
  // Not owned; the dumper writes no timing until one is attached.
  void attach_timing_info(CSU_CH_TIMING_INFO<CSU_SGATE_NETLIST_TYPES>* info) { m_timing = info; }
  // Writes the file; false (with the reason in *error when given) when it cannot be written.
  bool dump_netlist(const char* file_name, CDB_SGATE_NETLIST* netlist, unsigned family,
                    std::string* error = nullptr);

 private:
  CSU_CH_TIMING_INFO<CSU_SGATE_NETLIST_TYPES>* m_timing = nullptr;
};
