// Timing-driven resynthesis: the splatter step.
#pragma once

class CDB_SGATE_NETLIST;
class CMP_FACADE;

void opt_splatter(CDB_SGATE_NETLIST* netlist, CMP_FACADE* facade, bool unmap_wysiwyg);
