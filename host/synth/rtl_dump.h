// Netlist dumps by name: the host's netlist dumper, which writes a netlist file into the working
// directory.
#pragma once

#include "gw_export.h"

#include <string>

class CDB_SGATE_HIERARCHY;
class CDB_SGATE_NETLIST;

// Writes netlist (or, when it is null, the hierarchy's netlist) as a netlist file named after name
// (rtl_dump_file_name) in the working directory, with the hierarchy's instance name on its
// "hierarchy" line. Nothing is written when there is no netlist. A file that cannot be written
// throws CDB_NETLIST_FILE_ERROR.
GW_HOST_API void rtl_dump_sgate_netlist(CDB_SGATE_HIERARCHY* hierarchy, CDB_SGATE_NETLIST* netlist, const char* name);

// The file a dump under name goes to: "<name>.gwn", where every character other than letters,
// digits, '_', '.' and '-' becomes '_' (so the file stays in the working directory); an empty or
// missing name gives "netlist.gwn".
std::string rtl_dump_file_name(const char* name);
