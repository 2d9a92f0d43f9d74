// The readers take their files in pieces: BLIF's logical lines come out the same for every piece
// size (CRLF, comments, continuations and words split across pieces), and netlists of a few
// thousand gates read the same, with the same function and the same errors, whether the text
// crosses piece boundaries or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cdb_blif.h"
#include "cdb_blif_lines.h"
#include "cdb_netlist_io.h"
#include "cdb_yosys_json.h"
#include "json_lite.h"
#include "gw_equiv.h"
#include "sutil_rand.h"

namespace {

// "number:word|word" per logical line.
std::vector<std::string> blif_lines(const std::string& text, size_t piece) {
  std::istringstream in(text);
  CDB_BLIF_LINES lines(in, piece);
  std::vector<std::string> out;
  while (lines.next()) {
    std::string s = std::to_string(lines.number()) + ":";
    for (size_t i = 0; i < lines.words().size(); ++i) s += (i ? "|" : "") + std::string(lines.words()[i]);
    out.push_back(s);
  }
  return out;
}

TEST(BlifLines, AreTheSameForEveryPieceSize) {
  // Far longer than the small piece sizes below, so a single word has to be put together from many
  // pieces.
  const std::string long_word(700, 'w');
  struct CASE {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a b\nc\n", {"1:a|b", "2:c"}},
      {"a b\r\n\r\n  \t\nc\r\n", {"1:a|b", "4:c"}},
      {"a \\\nb\\\r\nc\nd", {"1:a|b|c", "4:d"}},
      {"x # y \\\nz\n", {"1:x", "2:z"}},
      {"p \\# q\nr\n", {"1:p|r"}},
      {"# only\n\\\n\n.end", {"4:.end"}},
      {"a \\", {"1:a"}},
      {"a\tb\vc\fd\re\n", {"1:a|b|c|d|e"}},
      {".names " + long_word + " \\\n  " + long_word + "x o\n1- 1\n",
       {"1:.names|" + long_word + "|" + long_word + "x|o", "3:1-|1"}},
  };
  // The cases fix some rules that are easy to lose. A backslash inside a comment does not continue
  // the line, but one directly before the # does, so "p \# q" joins with "r". Lines without words
  // are dropped yet still counted, and a backslash at the end of the input is harmless to the
  // words before it.
  for (const CASE& c : cases) {
    // Piece size 1 puts a boundary between every two characters, so also inside a backslash, CR,
    // LF sequence. The other small sizes move the boundaries to different places in the same text.
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), CDB_BLIF_LINES::k_default_piece}) {
      SCOPED_TRACE(c.text.substr(0, 40) + " / piece " + std::to_string(piece));
      EXPECT_EQ(blif_lines(c.text, piece), c.lines);
    }
  }
}

// A random netlist of a few thousand gates: two- to 200-input gates (long .names lines and rows),
// LUTs, MUXes and registers with power-up values, with long names for some; with `boxes`, one
// gate in a hundred is a black box of one of two modules instead (ports of one and more bits).
std::unique_ptr<CDB_SGATE_NETLIST> random_netlist(unsigned gates, bool boxes = false) {
  // Starting the generator from a fixed text on each call makes the netlist independent of what
  // drew random bytes before it.
  sutil_rand_reseed("reader pieces");
  // Two random bytes give 0 to 65535, so n may be at most 65536 if every value below it is to be
  // reachable; the LUT masks use that full range.
  auto rnd = [](unsigned n) { return static_cast<unsigned>(sutil_rand_byte() | (sutil_rand_byte() << 8)) % n; };
  auto nl = std::make_unique<CDB_SGATE_NETLIST>("pieces");
  // The outputs that later gates may use. A node's outputs are added only after its own inputs are
  // connected, so no node can depend on itself and the netlist has no loops.
  std::vector<CDB_SGATE_OTERM*> sig;
  auto* clk = new CDB_SGATE_IO("clk", CDB_IO_INPUT);
  nl->add_node(clk);
  for (int i = 0; i < 16; ++i) {
    auto* p = new CDB_SGATE_IO(("in" + std::to_string(i)).c_str(), CDB_IO_INPUT);
    nl->add_node(p);
    sig.push_back(p->get_single_oterm());
  }
  // Picks among the newest 64 signals, or all of them while there are fewer. With 100 signals the
  // index lies between 36 and 99, so the logic grows deep instead of hanging directly off the
  // input pins.
  auto pick = [&] { return sig[sig.size() - 1 - rnd(std::min<unsigned>(static_cast<unsigned>(sig.size()), 64))]; };
  for (unsigned g = 0; g < gates; ++g) {
    std::string name = (g % 7 == 0 ? std::string(90, 'n') : std::string("g")) + std::to_string(g);
    CDB_SGATE_NODE* n;
    if (boxes && g % 100 == 37) {
      // Of the box positions 37, 137, 237 and so on, every second one is wide. 4000 gates
      // therefore hold 20 boxes of each module.
      const bool wide = g % 200 == 37;
      auto* box = new CDB_SGATE_BLACK_BOX(("u" + std::to_string(g)).c_str(), wide ? "wide_box" : "bb");
      nl->add_node(box);
      // The ports have to exist before the loops below, which connect whatever input terminals the
      // box has and offer all its outputs to later gates.
      box->add_port("a", false, wide ? 33 : 3);
      box->add_port("en", false, 1);
      box->add_port("q", true, wide ? 31 : 2);
      box->add_port("ok", true, 1);
      for (CDB_SGATE_ITERM* t : box->iterms()) pick()->insert_fanout(t);
      for (CDB_SGATE_OTERM* t : box->oterms()) sig.push_back(t);
      // The rest of the loop expects a node with a single output. No output pin is lost by
      // skipping it, since g % 50 is 37 here and pins are added at 49.
      continue;
    }
    // Out of 12 values, 0 makes a register, 1 to 3 a LUT, 4 and 5 a MUX, and the remaining half a
    // simple gate.
    unsigned kind = rnd(12);
    if (kind == 0) {
      auto* r = new CDB_SGATE_DFF(name.c_str());
      nl->add_node(r);
      pick()->insert_fanout(r->get_input_term(CDB_DFF_D));
      clk->get_single_oterm()->insert_fanout(r->get_input_term(CDB_DFF_CLK));
      // Enable high and all other controls low leave a plain register that takes D at the clock,
      // with only its power-up value varying.
      r->get_input_term(CDB_DFF_ENA)->set_vcc();
      for (unsigned i : {CDB_DFF_ACLR, CDB_DFF_PRESET, CDB_DFF_ALOAD, CDB_DFF_SCLR, CDB_DFF_SLOAD})
        r->get_input_term(i)->set_gnd();
      r->set_power_up_high(rnd(2));
      n = r;
    } else if (kind < 4) {
      n = new CDB_SGATE_LUT(name.c_str(), CDB_LUTMASK(4, rnd(65536)));
      nl->add_node(n);
      for (unsigned i = 0; i < 4; ++i) n->insert_unordered_fanin(pick(), false);
    } else if (kind < 6) {
      n = new CDB_SGATE_MUX(name.c_str());
      nl->add_node(n);
      for (CDB_SGATE_ITERM* t : n->iterms()) pick()->insert_fanout(t);
    } else {
      n = new CDB_SGATE_COMB(name.c_str(), static_cast<CDB_COMB_TYPE>(rnd(3)));
      nl->add_node(n);
      // A gate of 200 inputs draws from at most 64 signals, so it is certain to have some of them
      // more than once, besides giving very long lines.
      unsigned k = g % 97 == 0 ? 200 : 2 + rnd(3);
      for (unsigned i = 0; i < k; ++i) n->insert_unordered_fanin(pick(), rnd(2));
    }
    sig.push_back(n->get_single_oterm());
    if (g % 50 == 49) {
      auto* o = new CDB_SGATE_IO(("out" + std::to_string(g / 50)).c_str(), CDB_IO_OUTPUT);
      nl->add_node(o);
      n->get_single_oterm()->insert_fanout(o->get_single_iterm());
    }
  }
  return nl;
}

// There is only one output pin per 50 gates, so a wrong register might not show at a pin.
// Comparing the registers too catches it closer to its cause.
SIM_EQUIV_OPTIONS with_registers() {
  SIM_EQUIV_OPTIONS o;
  o.m_compare_registers = true;
  return o;
}

std::unique_ptr<CDB_SGATE_NETLIST> read_blif(const std::string& text) {
  std::istringstream in(text);
  return cdb_read_blif(in, "t.blif");
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so `to` may contain `from`, as in turning "\n"
  // into "\r\n". An empty `from` would match forever and must not be passed.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

TEST(ReaderPieces, BlifOfThousandsOfGatesReadsTheSameInEveryLayout) {
  auto original = random_netlist(4000);
  std::ostringstream out;
  cdb_write_blif(original.get(), out, "t.blif");
  const std::string text = out.str();
  // Guards the purpose of the test: if the netlist ever became too small, the text would no longer
  // cross several piece boundaries.
  ASSERT_GT(text.size(), 4 * CDB_BLIF_LINES::k_default_piece);
  auto plain = read_blif(text);
  SIM_EQUIV_RESULT r = sim_check_equivalence(*original, *plain, with_registers());
  ASSERT_TRUE(r.m_equivalent) << r.m_message;
  // The yardstick for the other layouts. Its function was just checked against the original, so
  // equal text is enough to prove the rest.
  const std::string written = cdb_write_netlist_string(plain.get());
  // CRLF line ends, every word on a continued line of its own, comments after every line.
  auto each_line = [&](const std::function<std::string(const std::string&)>& f) {
    std::istringstream lines(text);
    std::string out, l;
    while (std::getline(lines, l)) out += l[0] == '#' ? l + "\n" : f(l);
    return out;
  };
  const std::string layouts[] = {
      replace_all(text, "\n", "\r\n"),
      each_line([](const std::string& l) { return replace_all(l, " ", " \\\n  ") + "\n"; }),
      each_line([](const std::string& l) {
        // A line that already ends in a backslash gets only the line end. With a note behind it
        // the backslash would no longer be the last thing on the line.
        return replace_all(l, " ", " \\\r\n") + (!l.empty() && l.back() == '\\' ? "\r\n" : " # note\r\n");
      }),
  };
  for (const std::string& t : layouts) EXPECT_EQ(cdb_write_netlist_string(read_blif(t).get()), written);
  // An error past the first pieces keeps its line.
  std::string bad = text;
  size_t at = bad.rfind("\n.names ");
  unsigned line = 2 + static_cast<unsigned>(std::count(bad.begin(), bad.begin() + static_cast<long>(at), '\n'));
  bad.insert(at + 1, ".bogus\n");
  try {
    // Reading the CRLF form also shows that a carriage return and newline count as one line end.
    read_blif(replace_all(bad, "\n", "\r\n"));
    FAIL() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    EXPECT_EQ(e.line(), line);
    EXPECT_EQ(e.reason(), "unknown directive .bogus");
  }
}

// Black boxes among the gates: BLIF's .subckt lines and .blackbox models, and the JSON reader's
// box cells among the cells it reads one at a time, read back with their function, also with
// CRLF and with every .subckt connection on a continued line of its own.
TEST(ReaderPieces, BlackBoxesAmongThousandsOfGatesReadBack) {
  auto original = random_netlist(4000, true);
  std::ostringstream blif;
  cdb_write_blif(original.get(), blif, "t.blif");
  const std::string text = blif.str();
  // Makes sure the generator really produced boxes of both modules; without them the comparisons
  // below would pass and prove nothing.
  ASSERT_NE(text.find(".subckt wide_box"), std::string::npos);
  ASSERT_NE(text.find(".model bb"), std::string::npos);
  auto boxes = [](const CDB_SGATE_NETLIST& nl) {
    std::vector<std::string> out;
    for (const CDB_SGATE_NODE* n : nl.get_nodes())
      if (const CDB_SGATE_BLACK_BOX* b = cdb_cast_to_black_box(n)) out.push_back(b->get_name() + ":" + b->get_module());
    // Sorted, because the reader need not create the boxes in the order of the original netlist.
    std::sort(out.begin(), out.end());
    return out;
  };
  auto plain = read_blif(text);
  EXPECT_EQ(boxes(*plain), boxes(*original));
  SIM_EQUIV_RESULT r = sim_check_equivalence(*original, *plain, with_registers());
  ASSERT_TRUE(r.m_equivalent) << r.m_message;
  const std::string written = cdb_write_netlist_string(plain.get());
  std::istringstream lines(text);
  std::string continued, l;
  while (std::getline(lines, l)) continued += (l.compare(0, 8, ".subckt ") == 0 ? replace_all(l, " ", " \\\n  ") : l) + "\n";
  for (const std::string& t : {replace_all(text, "\n", "\r\n"), continued})
    EXPECT_EQ(cdb_write_netlist_string(read_blif(t).get()), written);
  // A connection the model does not list, past the first pieces, names its line.
  const size_t at = text.rfind("\n.subckt bb ") + 1;
  const unsigned line = 1 + static_cast<unsigned>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
  try {
    // ".subckt bb " is 11 characters long, so the extra connection becomes the first on the line.
    // Its net in0 exists, which leaves the unknown formal zz as the only mistake.
    read_blif(text.substr(0, at + 11) + "zz=in0 " + text.substr(at + 11));
    FAIL() << "no error";
  } catch (const CDB_IMPORT_ERROR& e) {
    EXPECT_EQ(e.line(), line);
    EXPECT_EQ(e.reason(), "model 'bb' has no formal zz");
  }

  std::ostringstream json;
  cdb_write_yosys_json(original.get(), json, "t.json");
  auto from_text = cdb_read_yosys_json(json.str(), "t.json");
  std::istringstream in(json.str());
  auto from_stream = cdb_read_yosys_json(in, "t.json");
  EXPECT_EQ(boxes(*from_stream), boxes(*original));
  r = sim_check_equivalence(*original, *from_stream, with_registers());
  ASSERT_TRUE(r.m_equivalent) << r.m_message;
  // The netlist read from text is not simulated itself; being written out identically to the
  // simulated one covers it.
  EXPECT_EQ(cdb_write_netlist_string(from_stream.get()), cdb_write_netlist_string(from_text.get()));
}

// Gives the message as a value so that two readers can be compared. Only import errors are turned
// into text; an exception of another type still fails the test.
std::string json_error(const std::function<void()>& read) {
  try {
    read();
  } catch (const CDB_IMPORT_ERROR& e) {
    return e.what();
  }
  return "no error";
}

TEST(ReaderPieces, YosysJsonReadInPiecesIsTheSameAsFromText) {
  auto original = random_netlist(4000);
  std::ostringstream out;
  cdb_write_yosys_json(original.get(), out, "t.json");
  const std::string text = out.str();
  ASSERT_GT(text.size(), size_t(1) << 20);  // more than one piece
  auto from_text = cdb_read_yosys_json(text, "t.json");
  std::istringstream in(text);
  auto from_stream = cdb_read_yosys_json(in, "t.json");
  SIM_EQUIV_RESULT r = sim_check_equivalence(*original, *from_stream, with_registers());
  ASSERT_TRUE(r.m_equivalent) << r.m_message;
  EXPECT_EQ(cdb_write_netlist_string(from_stream.get()), cdb_write_netlist_string(from_text.get()));
  // Errors in the first and the last cell (read again after the netnames at the end of the
  // file), and in the syntax at the end.
  auto bad_type = [&](size_t at) { return text.substr(0, at) + "\"type\": \"$bogus" + text.substr(at + 10); };
  const std::string first_cell = bad_type(text.find("\"type\": \"$"));
  const std::string last_cell = bad_type(text.rfind("\"type\": \"$"));
  const std::string truncated = text.substr(0, text.size() - 40);
  for (const std::string& t : {first_cell, last_cell, truncated}) {
    std::string expected = json_error([&] { cdb_read_yosys_json(t, "t.json"); });
    // Without this check, two readers that both accepted the bad text would agree on "no error"
    // and pass.
    EXPECT_NE(expected.find("t.json:"), std::string::npos) << expected;
    std::istringstream s(t);
    EXPECT_EQ(json_error([&] { cdb_read_yosys_json(s, "t.json"); }), expected);
  }
}

// Deferred objects read member by member in any order give the members, values and lines that
// the whole tree has, also when the text is read again from a piece far from the last one.
TEST(ReaderPieces, DeferredObjectsGiveTheValuesAndLinesOfTheWholeTree) {
  std::string text = "{\"modules\": {\"m\": {\n";
  for (const char* part : {"cells", "netnames"}) {
    text += std::string("\"") + part + "\": {\n";
    for (int i = 0; i < 20000; ++i)
      text += std::string(i ? ",\n" : "") + "  \"" + part + std::to_string(i) + "\": {\n    \"v\": " + std::to_string(i) +
              ",\n    \"s\": \"" + std::string(static_cast<size_t>(i % 40), 'x') + "\\u00e9\"\n  }";
    text += std::string("\n}") + (part[0] == 'c' ? ",\n" : "\n");
  }
  text += "}}}\n";
  ASSERT_GT(text.size(), size_t(2) << 20);
  const JSON_LITE_VALUE whole = json_lite_parse(text);
  // Defers objects whose path has three keys, which are modules, m, cells and modules, m,
  // netnames. Their members are then read only when asked for.
  auto defer = [](const std::vector<std::string>& keys) { return keys.size() == 3; };
  auto listing = [](const JSON_LITE_DOCUMENT& doc, const JSON_LITE_VALUE& obj) {
    std::vector<std::string> out;
    doc.for_each_member(obj, [&](const std::string& key, const JSON_LITE_VALUE& v) {
      out.push_back(key + "@" + std::to_string(v.get_line()) + "=" + std::to_string(v.find("v")->get_integer()) +
                    v.find("s")->get_string() + "@" + std::to_string(v.find("s")->get_line()));
    });
    return out;
  };
  const JSON_LITE_VALUE& m = *whole.find("modules")->find("m");
  // Exists only to lend its for_each_member to the fully parsed tree, so that both sides of the
  // comparison go through the same listing code.
  const JSON_LITE_DOCUMENT plain("{}", nullptr);
  // Has to outlive from_stream, which goes back to the stream for deferred members long after its
  // constructor has returned.
  std::istringstream in(text);
  JSON_LITE_DOCUMENT from_stream(in, defer);
  JSON_LITE_DOCUMENT from_text(text, defer);
  for (const JSON_LITE_DOCUMENT* doc : {&from_stream, &from_text}) {
    const JSON_LITE_VALUE& dm = *doc->root().find("modules")->find("m");
    ASSERT_TRUE(dm.find("cells")->is_deferred());
    // Starting with the section at the end forces a jump back for cells, and the second pass over
    // netnames shows that a deferred object can be read more than once.
    for (const char* part : {"netnames", "cells", "netnames"})
      EXPECT_EQ(listing(*doc, *dm.find(part)), listing(plain, *m.find(part))) << part;
  }
}

// A module with more instances than the reader reads from the file (after which it keeps the
// module's tree): a chain of 40 instances of y = (a & b) ^ c keeps its function.
TEST(ReaderPieces, ModuleOfManyInstancesKeepsItsFunction) {
  const int n = 40;
  // The cell name is the type followed by the output net, unique as long as no two cells in a
  // module drive the same net.
  auto cell = [](const char* type, int a, int b, int y) {
    return std::string("\"") + type + std::to_string(y) + "\": {\"type\": \"" + type +
           "\", \"port_directions\": {\"A\": \"input\", \"B\": \"input\", \"Y\": \"output\"}, " +
           "\"connections\": {\"A\": [" + std::to_string(a) + "], \"B\": [" + std::to_string(b) + "], \"Y\": [" +
           std::to_string(y) + "]}}";
  };
  // Net numbers are local to a module: 2 is a in leaf but x in top. In leaf, net 5 carries a & b
  // to the XOR, whose output is net 6.
  std::string text = "{\"modules\": {\n\"leaf\": {\"ports\": {\"a\": {\"direction\": \"input\", \"bits\": [2]}, "
                     "\"b\": {\"direction\": \"input\", \"bits\": [3]}, \"c\": {\"direction\": \"input\", \"bits\": [4]}, "
                     "\"y\": {\"direction\": \"output\", \"bits\": [6]}},\n\"cells\": {" +
                     cell("$_AND_", 2, 3, 5) + ",\n" + cell("$_XOR_", 5, 4, 6) +
                     "},\n\"netnames\": {\"t\": {\"hide_name\": 0, \"bits\": [5]}}},\n"
                     "\"top\": {\"attributes\": {\"top\": 1}, \"ports\": {\"x\": {\"direction\": \"input\", \"bits\": [2]}, "
                     "\"k\": {\"direction\": \"input\", \"bits\": [3, 4, 5, 6]}, "
                     "\"y\": {\"direction\": \"output\", \"bits\": [" + std::to_string(10 + n - 1) + "]}},\n\"cells\": {";
  for (int i = 0; i < n; ++i)
    text += std::string(i ? ",\n" : "") + "\"u" + std::to_string(i) + "\": {\"type\": \"leaf\", \"connections\": {\"a\": [" +
            std::to_string(i ? 10 + i - 1 : 2) + "], \"b\": [" + std::to_string(3 + i % 4) + "], \"c\": [" +
            std::to_string(3 + (i + 1) % 4) + "], \"y\": [" + std::to_string(10 + i) + "]}}";
  text += "},\n\"netnames\": {}}}}\n";

  // The same chain built by hand without hierarchy, so the check does not depend on the reader
  // under test. The pin names have to match the imported ones, with k as four single bits.
  CDB_SGATE_NETLIST expected("top");
  auto input = [&](const char* name) {
    auto* p = new CDB_SGATE_IO(name, CDB_IO_INPUT);
    expected.add_node(p);
    return p->get_single_oterm();
  };
  CDB_SGATE_OTERM* prev = input("x");
  CDB_SGATE_OTERM* k[4] = {input("k[0]"), input("k[1]"), input("k[2]"), input("k[3]")};
  for (int i = 0; i < n; ++i) {
    auto* a = new CDB_SGATE_COMB(nullptr, CDB_COMB_AND);
    expected.add_node(a);
    a->insert_unordered_fanin(prev, false);
    a->insert_unordered_fanin(k[i % 4], false);
    auto* x = new CDB_SGATE_COMB(nullptr, CDB_COMB_XOR);
    expected.add_node(x);
    x->insert_unordered_fanin(a->get_single_oterm(), false);
    x->insert_unordered_fanin(k[(i + 1) % 4], false);
    prev = x->get_single_oterm();
  }
  auto* y = new CDB_SGATE_IO("y", CDB_IO_OUTPUT);
  expected.add_node(y);
  prev->insert_fanout(y->get_single_iterm());

  auto from_text = cdb_read_yosys_json(text, "t.json");
  std::istringstream in(text);
  auto from_stream = cdb_read_yosys_json(in, "t.json");
  SIM_EQUIV_RESULT r = sim_check_equivalence(expected, *from_stream);
  ASSERT_TRUE(r.m_equivalent) << r.m_message;
  EXPECT_EQ(cdb_write_netlist_string(from_text.get()), cdb_write_netlist_string(from_stream.get()));
}

}  // namespace
