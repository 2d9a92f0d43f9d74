// MAC cells with pre-adders, coefficients and an addend: the parameters and ports of those
// settings, and the function of basic modes 4 and 8 (the rest of the function is in cdb_mac.h).
//
// Operand sources (parameters 4607, 4608, 4609, 4610 for AX, AY, BX, BY; user text of a
// CDB_MAC_OP_SRC value, cdb_mac_op_src_text). On the A side (the B side likewise with BX, BY,
// 3362, 699, 4609, 4610, 5494, 1082..1089 and select inputs 3046):
//   - AY "preadder": Y = first +/- second, subtracted when parameter 5493 is set; first and
//     second are AX and AY on family 48, AY and AZ (input 3041) on families 8 and 41. The two
//     are extended by their sign (the pre-adder's operands carry their sign bit), the sum is one
//     bit wider than the wider of them and is read with AY's signedness (6195).
//   - AX "coef": X = coefficient (parameters 1074..1081) selected by inputs 3043, index 0..2.
//   - AX "preadder" (beside an AY pre-adder): X is the same sum as Y.
//   - otherwise on family 48 with an AY pre-adder: X = AZ (3041) with AX's signedness (6194);
//     otherwise X = AX.
// The bits of a pre-adder's operands and of AZ are all their inputs (the mode's port widths do
// not cut them).
//
// Basic mode 4 (one 18x18 with an addend): AX[0..17] * AY[0..18] subtracted from (input 3196
// reads 1) or added to Z = BY[0..17] + BX * 2^18 (BY unsigned, read as 18 bits; BX signed by
// 6196), into 363[0..63].
// Basic mode 8 (three 27x27 over one chain, cells at sub-locations 0, 1 and 2 on the chain
// output of the first): P0, P1, P2 the cells' AX[0..26] * AY[0..26], P1 and P2 subtracted when
// their negate input reads 1; the first cell's 363[0..63] gives P0, the second's P0 + P1, the
// third's P0 + P2.
#pragma once

#include "gw_export.h"

#include <string>
#include <vector>

#include "cdb_mac.h"

enum : unsigned {
  DB_IPORT_DATA_AZ = 3041,
  DB_IPORT_DATA_BZ = 3362,
  DB_IPORT_COEF_SEL_A = 3043,
  DB_IPORT_COEF_SEL_B = 3046,
};

enum : unsigned {
  WYS_PARAM_AZ_WIDTH_ENUM = 136,
  WYS_PARAM_BZ_WIDTH = 699,
  WYS_PARAM_AX_SOURCE = 4607,
  WYS_PARAM_AY_SOURCE = 4608,
  WYS_PARAM_BX_SOURCE = 4609,
  WYS_PARAM_BY_SOURCE = 4610,
  WYS_PARAM_AX_COEF_0 = 1074,
  WYS_PARAM_BX_COEF_0 = 1082,
  WYS_PARAM_AY_PREADD_SUB = 5493,
  WYS_PARAM_BY_PREADD_SUB = 5494,
};

// Operand sources: 0 coefficient, 1 direct, 2 pre-adder, 3 not in use.
constexpr unsigned CDB_MAC_OP_SRC_COUNT = 4;
// The user text of a source ("" beyond the last), and the source of a text (CDB_MAC_OP_SRC_COUNT
// when none).
GW_HOST_API const char* cdb_mac_op_src_text(unsigned source);
GW_HOST_API unsigned cdb_mac_op_src_of_text(const std::string& text);

// The source setting of the cell's port (406..409): CDB_MAC_OP_SRC_COUNT when not set.
GW_HOST_API unsigned cdb_mac_port_source(const CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned port);

// Sets the operand forms of a product of the cell read from X port x_port (AX or BX) and its Y
// port, as the source settings say (no change for other ports).
GW_HOST_API void cdb_mac_apply_operand_sources(const CDB_SGATE_WYSIWYG_GENERIC* cell, unsigned x_port,
                                               CDB_MAC_PRODUCT* product);
// The products of a cell at sub-location 0 in mode 4 or 8 (see above); false with the reason when
// the cell's group is incomplete.
GW_HOST_API bool cdb_mac_describe_addend_modes(const CDB_SGATE_WYSIWYG_GENERIC* cell, CDB_MAC_MODE_ENUM mode,
                                               std::vector<CDB_MAC_PRODUCT>* products, std::string* error);
// The other cells of the cell's group (sub-locations 1 and up), in order; empty when none.
GW_HOST_API std::vector<const CDB_SGATE_WYSIWYG_GENERIC*> cdb_mac_group_partners(const CDB_SGATE_WYSIWYG_GENERIC* cell);

// Lowering: whether the product's X (x_side) or Y operand has bits; fills the port with `width`
// bits of the operand as its form says (extended by its signedness).
GW_HOST_API bool cdb_mac_operand_present(const CDB_MAC_PRODUCT& product, bool x_side);
GW_HOST_API void cdb_mac_lower_operand(CDB_SGATE_NETLIST* netlist, const CDB_MAC_PRODUCT& product, bool x_side,
                                       unsigned width, CDB_SGATE_OPER_PORT_ENTRY* port);
// The product's addend at `width` bits (extended by its signedness), as outputs of a new adder;
// empty when there is none.
GW_HOST_API std::vector<CDB_SGATE_OTERM*> cdb_mac_lower_addend(CDB_SGATE_NETLIST* netlist,
                                                               const CDB_MAC_PRODUCT& product, unsigned width);
