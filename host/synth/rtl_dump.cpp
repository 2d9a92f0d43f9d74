// The host's netlist dumper.
#include "rtl_dump.h"

#include "cdb_netlist_io.h"
#include "cdb_sgate_sys.h"

// Different names can share one file: "top/u1" and "top_u1" both give "top_u1.gwn".
std::string rtl_dump_file_name(const char* name) {
  std::string file = name && *name ? name : "netlist";
  for (char& c : file) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '.' || c == '-';
    if (!keep) c = '_';
  }
  return file + ".gwn";
}

void rtl_dump_sgate_netlist(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, const char* name) {
  // A netlist passed in wins over the hierarchy's own; the hierarchy then supplies only the
  // instance name, which is empty without a hierarchy.
  if (!netlist && hierarchy) netlist = hierarchy->get_netlist();
  if (!netlist) return;
  cdb_write_netlist_file(netlist, rtl_dump_file_name(name), hierarchy ? hierarchy->get_instance_name() : "");
}
