// The critical-signal move of gwhost --move-critical: the stand-in multi-level layer calls the
// library's callback slot 2 on the mapped netlist, as a host's layer does after its mapping.
#pragma once

class CDB_SGATE_HIERARCHY;
class CMP_FACADE;

// Whether the library changed a cone.
bool gwhost_move_critical_signals(CDB_SGATE_HIERARCHY* hierarchy, CMP_FACADE* facade);
