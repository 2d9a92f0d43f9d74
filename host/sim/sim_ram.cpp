// The simulator's RAM block model: pattern by pattern over the words of a simulation.
#include "sim_ram.h"

#include <algorithm>
#include <climits>

// Turns a RAM block's ports into lists of input indices once, then computes reads and writes bit
// by bit from flat arrays of value and unknown words. The constructor fills the port lists that
// the other methods walk; set_words() sizes and clears the arrays, and power_up() must follow it
// to load the initial contents. evaluate() applies asynchronous writes and refreshes the outputs,
// while take_edges() compares the clocks with those last remembered and updates memory and read
// registers. Its new register values reach the outputs only at the next evaluate(). An unknown bit
// is stored with value 0.
SIM_RAM_MODEL::SIM_RAM_MODEL(const CDB_SGATE_WYSIWYG_RAM_BLOCK& ram)
    : m_ternary(false),
      m_width(ram.get_width()),
      m_size(ram.get_size()),
      m_abits(ram.get_abits()),
      m_offset(ram.get_offset()),
      m_init(ram.m_init),
      m_nin(ram.get_input_count()),
      m_nout(ram.get_output_count()) {
  // Terminal indices by port, through the terminals' places in the node's lists.
  auto in_index = [&](unsigned type, unsigned port, unsigned bit) {
    return ram.port_iterm(type, port, bit)->get_port_index();
  };
  auto indices = [](const std::vector<const CDB_SGATE_ITERM*>& terms) {
    std::vector<unsigned> v;
    for (const CDB_SGATE_ITERM* t : terms) v.push_back(t->get_port_index());
    return v;
  };
  // The port's clock: its own terminal, or a clock port (a port without one reads its own).
  auto clock_index = [&](const CDB_SGATE_ITERM* clk, unsigned own_type, unsigned port) {
    // A port without a clock terminal of its own still gets a valid index here, so the clock can
    // be read without a test for a missing one.
    return clk ? clk->get_port_index() : in_index(own_type, port, 0);
  };
  for (unsigned p = 0; p < ram.m_write_ports.size(); ++p) {
    const CDB_RAM_WRITE_PORT& s = ram.m_write_ports[p];
    WPORT w{s.m_clocked, s.m_clk_rising, clock_index(ram.write_clock(p), CDB_RAM_IPORT_WR_CLK, p), {}, {}, {},
            s.m_priority, indices(ram.write_guards(p))};
    for (unsigned b = 0; b < m_abits; ++b) w.addr.push_back(in_index(CDB_RAM_IPORT_WR_ADDR, p, b));
    for (unsigned b = 0; b < m_width; ++b) {
      w.data.push_back(in_index(CDB_RAM_IPORT_WR_DATA, p, b));
      w.en.push_back(in_index(CDB_RAM_IPORT_WR_EN, p, b));
    }
    // Entry r of port p's list says whether p wins over the earlier port r, so p entries are
    // enough. A shorter list is filled up with false, which means no priority.
    w.prio.resize(p, false);
    if (w.clocked) m_clock_inputs.push_back(w.clk);
    m_wr.push_back(std::move(w));
  }
  bool async_read = false;
  for (unsigned p = 0; p < ram.m_read_ports.size(); ++p) {
    const CDB_RAM_READ_PORT& s = ram.m_read_ports[p];
    RPORT r{s.m_clocked, s.m_clk_rising, s.m_ce_over_srst, clock_index(ram.read_clock(p), CDB_RAM_IPORT_RD_CLK, p),
            in_index(CDB_RAM_IPORT_RD_EN, p, 0), in_index(CDB_RAM_IPORT_RD_ARST, p, 0),
            in_index(CDB_RAM_IPORT_RD_SRST, p, 0), {}, s.m_init_value, s.m_arst_value, s.m_srst_value,
            s.m_transparent, s.m_collision_x, indices(ram.read_guards(p))};
    for (unsigned b = 0; b < m_abits; ++b) r.addr.push_back(in_index(CDB_RAM_IPORT_RD_ADDR, p, b));
    // Both flag lists get one entry per write port, so take_edges() can index them by write port
    // without a bounds test. This needs m_wr to be complete, hence the write ports are built
    // first.
    r.transparent.resize(m_wr.size(), false);
    r.collision_x.resize(m_wr.size(), false);
    if (r.clocked) {
      m_clock_inputs.push_back(r.clk);
      // Between edges the output of a clocked port can change only through its asynchronous reset.
      // Its address, enable and synchronous reset matter at the edge alone and are left out of the
      // evaluation order.
      m_comb_inputs.push_back(r.arst);
    } else {
      async_read = true;
      m_comb_inputs.insert(m_comb_inputs.end(), r.addr.begin(), r.addr.end());
    }
    m_rd.push_back(std::move(r));
  }
  // An asynchronous write shows on an output in the same evaluation only through an asynchronous
  // read port. With clocked reads alone, listing these inputs would add dependencies that the
  // outputs do not have.
  if (async_read)
    for (const WPORT& w : m_wr)
      if (!w.clocked) {
        m_comb_inputs.insert(m_comb_inputs.end(), w.addr.begin(), w.addr.end());
        m_comb_inputs.insert(m_comb_inputs.end(), w.data.begin(), w.data.end());
        m_comb_inputs.insert(m_comb_inputs.end(), w.en.begin(), w.en.end());
      }
  // Comes last because the array sizes depend on the numbers of read and write ports. The object
  // starts with one word per signal in two-valued mode, all states zero.
  set_words(1, false);
}

bool SIM_RAM_MODEL::can_read_undefined() const {
  // The number of addresses that the address bits can form, capped so that the shift cannot
  // overflow. With 4 bits, offset 0 and 12 words the span is 16, and addresses 12 to 15 leave the
  // memory. A positive offset puts address 0 below the first word.
  const int64_t span = m_abits >= 40 ? INT64_MAX : int64_t(1) << m_abits;
  if (m_offset > 0 || m_offset + static_cast<int64_t>(m_size) < span) return true;
  for (const RPORT& r : m_rd)
    for (bool c : r.collision_x)
      if (c) return true;
  // One pair without priority is enough, even if the two ports have different clocks or never meet
  // in practice, since only the flags are looked at.
  for (size_t q = 0; q < m_wr.size(); ++q)
    for (size_t p = 0; p < q; ++p)
      if (!m_wr[q].prio[p]) return true;
  return false;
}

void SIM_RAM_MODEL::set_words(unsigned words, bool ternary) {
  m_words = words;
  m_ternary = ternary;
  const size_t W = words;
  m_in_v.assign(m_nin * W, 0);
  m_in_x.assign(m_nin * W, 0);
  m_out_v.assign(m_nout * W, 0);
  m_out_x.assign(m_nout * W, 0);
  m_mem_v.assign(size_t(m_size) * m_width * W, 0);
  // The unknown bits of the memory take space only in three-valued mode, so every access to
  // m_mem_x must test m_ternary first. The other unknown arrays are sized in both modes.
  m_mem_x.assign(m_ternary ? size_t(m_size) * m_width * W : 0, 0);
  m_reg_v.assign(m_rd.size() * m_width * W, 0);
  m_reg_x.assign(m_rd.size() * m_width * W, 0);
  m_last_clk.assign((m_wr.size() + m_rd.size()) * W, 0);
}

void SIM_RAM_MODEL::power_up() {
  const size_t W = m_words;
  // Character i belongs to bit i % m_width of word i / m_width, the layout of m_mem_v. The string
  // may be shorter than the memory, the rest keeping its earlier contents, but must not be longer.
  for (size_t i = 0; i < m_init.size(); ++i) {
    std::fill_n(&m_mem_v[i * W], W, m_init[i] == '1' ? ~0ull : 0);
    if (m_ternary) std::fill_n(&m_mem_x[i * W], W, m_init[i] == 'x' ? ~0ull : 0);
  }
  for (size_t p = 0; p < m_rd.size(); ++p)
    for (unsigned b = 0; b < m_width; ++b) {
      const char c = m_rd[p].init[b];
      std::fill_n(&m_reg_v[(p * m_width + b) * W], W, c == '1' ? ~0ull : 0);
      std::fill_n(&m_reg_x[(p * m_width + b) * W], W, m_ternary && c == 'x' ? ~0ull : 0);
    }
}

void SIM_RAM_MODEL::sample_clocks() {
  const size_t W = m_words;
  for (size_t p = 0; p < m_wr.size() + m_rd.size(); ++p) {
    const unsigned clk = p < m_wr.size() ? m_wr[p].clk : m_rd[p - m_wr.size()].clk;
    // An unknown clock is remembered as low. A known 1 after it therefore counts as a rising edge,
    // and a known 0 after it is no falling edge.
    for (size_t w = 0; w < W; ++w) m_last_clk[p * W + w] = m_in_v[clk * W + w] & ~(m_ternary ? m_in_x[clk * W + w] : 0);
  }
}

// Address bit 0 is the least significant. With offset 4, address 6 gives word 2 and address 3
// gives -1. One unknown bit makes the whole address unknown; as both failure results are negative,
// callers can test for word < 0.
int64_t SIM_RAM_MODEL::word_at(const std::vector<unsigned>& addr, unsigned w, unsigned j) const {
  int64_t a = 0;
  for (unsigned b = 0; b < addr.size(); ++b) {
    bool x = false;
    if (in_bit(addr[b], w, j, &x)) a |= int64_t(1) << b;
    if (x) return -2;
  }
  a -= m_offset;
  return a >= 0 && a < static_cast<int64_t>(m_size) ? a : -1;
}

// The word must come from word_at() and be non-negative, because the index is computed unsigned
// and not checked.
bool SIM_RAM_MODEL::get(int64_t word, unsigned b, unsigned w, unsigned j, bool* x) const {
  const size_t at = (size_t(word) * m_width + b) * m_words + w;
  *x = m_ternary && ((m_mem_x[at] >> j) & 1);
  return (m_mem_v[at] >> j) & 1;
}

// Returns whether the stored value or unknown bit differs from before, which take_edges() uses to
// report a change. An unknown bit is stored with value 0, so equal states compare equal. In
// two-valued mode the unknown flag is dropped and the data is written as given.
bool SIM_RAM_MODEL::put(int64_t word, unsigned b, unsigned w, unsigned j, bool v, bool x) {
  const size_t at = (size_t(word) * m_width + b) * m_words + w;
  const uint64_t m = uint64_t(1) << j;
  if (!m_ternary) x = false;
  if (x) v = false;
  const uint64_t nv = v ? (m_mem_v[at] | m) : (m_mem_v[at] & ~m);
  bool changed = nv != m_mem_v[at];
  m_mem_v[at] = nv;
  if (m_ternary) {
    const uint64_t nx = x ? (m_mem_x[at] | m) : (m_mem_x[at] & ~m);
    changed = changed || nx != m_mem_x[at];
    m_mem_x[at] = nx;
  }
  return changed;
}

void SIM_RAM_MODEL::evaluate() {
  const unsigned W = m_words;
  // Asynchronous writes.
  for (const WPORT& wp : m_wr) {
    if (wp.clocked) continue;
    for (unsigned w = 0; w < W; ++w)
      for (unsigned j = 0; j < 64; ++j) {
        const int64_t word = word_at(wp.addr, w, j);
        if (word < 0) continue;
        for (unsigned b = 0; b < m_width; ++b) {
          bool ex = false, dx = false;
          const bool en = in_bit(wp.en[b], w, j, &ex);
          // Only a known 0 keeps the old bit. An unknown enable goes on to the write below and
          // makes the bit unknown.
          if (!en && !ex) continue;
          const bool d = in_bit(wp.data[b], w, j, &dx);
          put(word, b, w, j, d, dx || ex);
        }
      }
  }
  // Outputs.
  for (size_t p = 0; p < m_rd.size(); ++p) {
    RPORT& r = m_rd[p];
    // Output terminals are taken as m_width bits per read port, in port order: bit b of port p is
    // output p * m_width + b.
    uint64_t* ov = &m_out_v[p * m_width * W];
    uint64_t* ox = &m_out_x[p * m_width * W];
    if (r.clocked) {
      // The asynchronous reset gives its value at once, and the register keeps it.
      for (unsigned w = 0; w < W; ++w) {
        const uint64_t arst = m_in_v[r.arst * W + w];
        const uint64_t arst_x = m_ternary ? m_in_x[r.arst * W + w] : 0;
        for (unsigned b = 0; b < m_width; ++b) {
          const size_t at = (p * m_width + b) * W + w;
          const char c = r.arst_value[b];
          const uint64_t rv = c == '1' ? ~0ull : 0, rx = m_ternary && c == 'x' ? ~0ull : 0;
          const uint64_t set = arst & ~arst_x;
          // Written into the register itself, not just the output, so the value stays after the
          // reset is released. take_edges() does not look at this reset; if it loads the register
          // while the reset is active, the next evaluate() puts the reset value back.
          m_reg_v[at] = (m_reg_v[at] & ~set) | (rv & set);
          m_reg_x[at] = (m_reg_x[at] & ~set) | (rx & set);
          if (arst_x) {  // an unknown reset leaves the bit unknown unless both values agree
            // With state 1 and reset value 1 the XOR is 0 and the bit stays 1; with reset value 0
            // it becomes unknown. An unknown state or an 'x' in the reset value counts as a
            // difference too.
            const uint64_t differ = arst_x & ((m_reg_v[at] ^ rv) | m_reg_x[at] | rx);
            m_reg_x[at] |= differ;
            m_reg_v[at] &= ~differ;
          }
          ov[size_t(b) * W + w] = m_reg_v[at];
          ox[size_t(b) * W + w] = m_reg_x[at];
        }
      }
      continue;
    }
    for (unsigned w = 0; w < W; ++w) {
      for (unsigned b = 0; b < m_width; ++b) ov[size_t(b) * W + w] = ox[size_t(b) * W + w] = 0;
      for (unsigned j = 0; j < 64; ++j) {
        const int64_t word = word_at(r.addr, w, j);
        const uint64_t m = uint64_t(1) << j;
        for (unsigned b = 0; b < m_width; ++b) {
          // Preset for an address without a word: unknown in three-valued mode, else 0. get()
          // replaces it only when the word exists.
          bool x = m_ternary && word < 0;
          bool v = word >= 0 && get(word, b, w, j, &x);
          if (x) ox[size_t(b) * W + w] |= m;
          else if (v) ov[size_t(b) * W + w] |= m;
        }
      }
    }
  }
}

// The port number selects the remembered clock: write ports first, then read ports, the order
// sample_clocks() uses. With a rising port, 0 then 1 is an edge; staying at 1 is none. A clock
// that is unknown now gives no edge.
bool SIM_RAM_MODEL::edge(bool clocked, bool rising, unsigned clk, size_t port, unsigned w, unsigned j) const {
  if (!clocked) return false;
  bool x = false;
  const bool now = in_bit(clk, w, j, &x);
  if (x) return false;
  const bool last = (m_last_clk[port * m_words + w] >> j) & 1;
  return rising ? (now && !last) : (!now && last);
}

bool SIM_RAM_MODEL::guard(const std::vector<unsigned>& guards, unsigned w, unsigned j, bool* x) const {
  *x = false;
  bool unknown = false;
  for (unsigned g : guards) {
    bool gx = false;
    const bool v = in_bit(g, w, j, &gx);
    // A known 0 decides the AND even if an earlier guard was unknown, so unknown is reported only
    // after all guards have been seen.
    if (!v && !gx) return false;
    unknown = unknown || gx;
  }
  *x = unknown;
  return true;
}

bool SIM_RAM_MODEL::take_edges() {
  const unsigned W = m_words;
  const size_t nw = m_wr.size(), nr = m_rd.size();
  bool changed = false;
  // Scratch space reused for every pattern. The new register values are kept as char because the
  // code below takes plain pointers into them, which a vector of bool would not allow.
  std::vector<char> wedge(nw), redge(nr), wguard_x(nw), rguard_x(nr);
  std::vector<int64_t> waddr(nw);
  std::vector<char> nv(nr * m_width), nx(nr * m_width), load(nr);
  for (unsigned w = 0; w < W; ++w) {
    for (unsigned j = 0; j < 64; ++j) {
      bool any = false;
      // A port whose guard reads 0 takes no edge; an unknown guard makes its writes and loads
      // unknown, as an unknown enable does.
      for (size_t q = 0; q < nw; ++q) {
        bool gx = false;
        wedge[q] = edge(m_wr[q].clocked, m_wr[q].rising, m_wr[q].clk, q, w, j) && guard(m_wr[q].guards, w, j, &gx);
        wguard_x[q] = gx;
        any |= wedge[q];
      }
      for (size_t p = 0; p < nr; ++p) {
        bool gx = false;
        redge[p] = edge(m_rd[p].clocked, m_rd[p].rising, m_rd[p].clk, nw + p, w, j) && guard(m_rd[p].guards, w, j, &gx);
        rguard_x[p] = gx;
        any |= redge[p];
      }
      if (!any) continue;
      // Each address is worked out once, before any state changes, so the collision tests and the
      // writes agree. A port without an edge gets -1.
      for (size_t q = 0; q < nw; ++q) waddr[q] = wedge[q] ? word_at(m_wr[q].addr, w, j) : -1;
      // Reads see the memory before this edge's writes (but for transparency).
      for (size_t p = 0; p < nr; ++p) {
        load[p] = 0;
        if (!redge[p]) continue;
        const RPORT& r = m_rd[p];
        bool enx = false, srx = false;
        const bool en = in_bit(r.en, w, j, &enx);
        enx = enx || rguard_x[p];
        const bool srst = in_bit(r.srst, w, j, &srx);
        char* v = &nv[p * m_width];
        char* x = &nx[p * m_width];
        // With ce_over_srst, a reset of 1 and an enable of 0 fail this test and also the next one,
        // so the register holds. Without it the reset does not wait for the enable.
        if (srst && !srx && (!r.ce_over_srst || (en && !enx))) {
          for (unsigned b = 0; b < m_width; ++b) {
            v[b] = r.srst_value[b] == '1';
            x[b] = m_ternary && r.srst_value[b] == 'x';
          }
          load[p] = 1;
          continue;
        }
        if (!en && !enx && !srx) continue;
        const int64_t word = word_at(r.addr, w, j);
        for (unsigned b = 0; b < m_width; ++b) {
          bool bx = m_ternary && word < 0;
          v[b] = word >= 0 && get(word, b, w, j, &bx);
          x[b] = bx;
        }
        // Needed because -1 also marks a write address outside the memory: two such addresses
        // would otherwise compare equal and look like a collision.
        if (word >= 0)
          for (size_t q = 0; q < nw; ++q) {
            if (!wedge[q] || waddr[q] != word || (!r.transparent[q] && !r.collision_x[q])) continue;
            for (unsigned b = 0; b < m_width; ++b) {
              bool ex = false, dx = false;
              const bool e = in_bit(m_wr[q].en[b], w, j, &ex);
              // The decision is made per bit. If a write enables only bits 0 to 3 of 8, a
              // transparent read takes those four from the write data and bits 4 to 7 from the old
              // word.
              if (!e && !ex) continue;
              if (r.transparent[q]) {
                v[b] = in_bit(m_wr[q].data[b], w, j, &dx);
                x[b] = m_ternary && (dx || ex || wguard_x[q]);
              } else {
                // In two-valued mode the flag stays 0, and the bit keeps the old memory value read
                // above.
                x[b] = m_ternary;
              }
            }
          }
        // An unknown enable or reset: the bit is known only where old and new values agree.
        if (m_ternary && (enx || srx))
          for (unsigned b = 0; b < m_width; ++b) {
            const size_t at = (p * m_width + b) * W + w;
            const bool ov = (m_reg_v[at] >> j) & 1, ox = (m_reg_x[at] >> j) & 1;
            if (ox || x[b] || ov != bool(v[b])) x[b] = 1;
          }
        load[p] = 1;
      }
      // Writes in port order: a later port wins where it has priority, else the bit is unknown.
      for (size_t q = 0; q < nw; ++q) {
        if (!wedge[q] || waddr[q] < 0) continue;
        const WPORT& wp = m_wr[q];
        for (unsigned b = 0; b < m_width; ++b) {
          bool ex = false, dx = false;
          const bool e = in_bit(wp.en[b], w, j, &ex);
          if (!e && !ex) continue;
          bool d = in_bit(wp.data[b], w, j, &dx);
          bool x = dx || ex || wguard_x[q];
          // If ports 0 and 1 both write bit 2 of word 5 at this edge and prio[0] of port 1 is
          // false, the bit becomes unknown. An earlier port whose enable for this bit is a known 0
          // does not count. In two-valued mode the loop does not run and the later data simply
          // overwrites.
          for (size_t r = 0; r < q && m_ternary; ++r) {
            if (!wedge[r] || waddr[r] != waddr[q] || wp.prio[r]) continue;
            bool rx = false;
            if (in_bit(m_wr[r].en[b], w, j, &rx) || rx) x = true;
          }
          // The compound assignment calls put() even when a change has already been found; a
          // short-circuit || would skip the write.
          changed |= put(waddr[q], b, w, j, d, x);
        }
      }
      for (size_t p = 0; p < nr; ++p) {
        if (!load[p]) continue;
        const uint64_t m = uint64_t(1) << j;
        for (unsigned b = 0; b < m_width; ++b) {
          const size_t at = (p * m_width + b) * W + w;
          const bool x = m_ternary && nx[p * m_width + b];
          const uint64_t v = (!x && nv[p * m_width + b]) ? m : 0;
          const uint64_t xm = x ? m : 0;
          // Compared before the bit is overwritten, so reloading the same value reports no change
          // and does not by itself ask for another round.
          if (((m_reg_v[at] & m) != v) || ((m_reg_x[at] & m) != xm)) changed = true;
          m_reg_v[at] = (m_reg_v[at] & ~m) | v;
          m_reg_x[at] = (m_reg_x[at] & ~m) | xm;
        }
      }
    }
  }
  // Done once, after all patterns and ports have been compared with the same old clocks. Calling
  // again with unchanged inputs then finds no edge, so each edge is taken once.
  sample_clocks();
  return changed;
}
