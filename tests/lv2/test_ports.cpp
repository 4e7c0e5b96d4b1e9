// The bundle's ports, as lilv reads them. Both plugins: the control ports
// are the plugin layer's control table (same order from index 4, symbols,
// names, ranges, defaults, kinds and units, and nothing else). The multi-out
// plugin has every port of the first, with one mono audio output per drum,
// in the drum table's order, at the indices they were released with (61 to
// 70): the controls added since (pattern, song, fill, humanise, count-in)
// follow them there.
#include "instrument.h"
#include "lv2_host.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/units/units.h>

#include <string>

namespace {

// Loads the built bundle into a lilv world, opened and freed around each test, and reads its port
// descriptions without instantiating a plugin. One test walks the control ports of both plugins
// and traces each back to its row in dkp::CONTROLS. The other compares the two plugins port by
// port, then checks the drum outputs alone. Both depend on the same index rule: multi-out ports
// from 61 on are shifted by DK_NUM_INST. The 61 is a literal here, not derived from the table, so
// a table change that moves the outputs shows up as a failure.
const uint32_t FIRST_STEM = 61;

// The index of control c's port in either plugin.
uint32_t control_port(bool multi, int c)
{
    // With ten drums, row 58 (song) is port 4 + 58 = 62 in the first plugin and 4 + 58 + 10 = 72
    // in the multi-out one.
    return 4u + (uint32_t)c + (multi && c >= dkp::C_FIRST_AFTER_STEMS ? DK_NUM_INST : 0u);
}

// Fixture that owns the lilv world and the URI nodes used as port classes and properties. SetUp
// must have run before the helpers, since they query this world.
class Lv2Ports : public testing::Test {
protected:
    void SetUp() override
    {
        world = lilv_world_new();
        // lilv takes a bundle as a directory URI, which has to end in a slash. Loading this one
        // bundle, not all installed ones, keeps other plugins on the machine out of the result.
        const std::string uri = std::string("file://") + Lv2Host::bundle_dir() + "/";
        LilvNode *bundle = lilv_new_uri(world, uri.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        control = lilv_new_uri(world, LV2_CORE__ControlPort);
        audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        input = lilv_new_uri(world, LV2_CORE__InputPort);
        output = lilv_new_uri(world, LV2_CORE__OutputPort);
        toggled = lilv_new_uri(world, LV2_CORE__toggled);
        integer = lilv_new_uri(world, LV2_CORE__integer);
        optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
        unit = lilv_new_uri(world, LV2_UNITS__unit);
    }
    void TearDown() override
    {
        // The nodes belong to the world, so they go before it does.
        for (LilvNode *n : {control, audio, input, output, toggled, integer, optional, unit})
            lilv_node_free(n);
        lilv_world_free(world);
    }
    // Returns a pointer the world owns: don't free it, and don't use it after TearDown. It is null
    // when the bundle has no plugin of that URI, so callers assert on it first.
    const LilvPlugin *plugin(const char *uri)
    {
        LilvNode *u = lilv_new_uri(world, uri);
        const LilvPlugin *p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), u);
        lilv_node_free(u);
        return p;
    }
    // The symbol node stays the port's property and isn't freed, unlike the name node below. The
    // index must be an existing port's.
    static std::string symbol(const LilvPlugin *p, uint32_t i)
    {
        return lilv_node_as_string(lilv_port_get_symbol(p, lilv_plugin_get_port_by_index(p, i)));
    }
    static std::string name(const LilvPlugin *p, uint32_t i)
    {
        // lilv hands this node to the caller, so the text is copied out before the node is freed.
        LilvNode *n = lilv_port_get_name(p, lilv_plugin_get_port_by_index(p, i));
        const std::string s = lilv_node_as_string(n);
        lilv_node_free(n);
        return s;
    }
    // The control ports against the table.
    void check_controls(const LilvPlugin *p, bool multi)
    {
        uint32_t controls = 0;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(p); i++) {
            const LilvPort *port = lilv_plugin_get_port_by_index(p, i);
            if (!lilv_port_is_a(p, port, control))
                continue;
            controls++;
            int c = 0;
            // Inverts control_port by search: port 72 of the multi-out plugin stops at row 58. A
            // control port on 0 to 3, or on a drum output's index, matches no row and ends at
            // C_COUNT.
            while (c < dkp::C_COUNT && control_port(multi, c) != i)
                c++;
            // Must be fatal, as c indexes the table next. It leaves only this helper; the calling
            // test goes on.
            ASSERT_TRUE(c < dkp::C_COUNT) << "control port " << i;
            const dkp::ControlInfo &row = dkp::CONTROLS[c];
            SCOPED_TRACE(row.symbol);
            EXPECT_TRUE(lilv_port_is_a(p, port, input));
            EXPECT_EQ(symbol(p, i), row.symbol);
            EXPECT_EQ(name(p, i), row.name);
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(p, port, &def, &min, &max);
            ASSERT_TRUE(def && min && max);
            // Compared exactly, so the numbers in the bundle must read back as the table's own
            // values.
            EXPECT_EQ(lilv_node_as_float(def), row.def);
            EXPECT_EQ(lilv_node_as_float(min), row.minimum);
            EXPECT_EQ(lilv_node_as_float(max), row.maximum);
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
            // Comparing both ways also catches a property that shouldn't be there: a row of any
            // other kind must carry neither.
            EXPECT_EQ(lilv_port_has_property(p, port, toggled), row.kind == dkp::TOGGLE);
            EXPECT_EQ(lilv_port_has_property(p, port, integer), row.kind == dkp::INTEGER);
            const std::string u = row.unit;
            // A unit not listed here gives null, and the port is then required to declare none. A
            // new unit in the table needs a branch here too.
            const char *expected = u == "dB"          ? LV2_UNITS__db
                                   : u == "%"         ? LV2_UNITS__pc
                                   : u == "semitones" ? LV2_UNITS__semitone12TET
                                   : u == "ms"        ? LV2_UNITS__ms
                                                      : nullptr;
            LilvNodes *units = lilv_port_get_value(p, port, unit);
            if (expected) {
                ASSERT_EQ(lilv_nodes_size(units), 1u) << u;
                EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), expected);
            } else {
                EXPECT_EQ(lilv_nodes_size(units), 0u);
            }
            lilv_nodes_free(units);
        }
        // Two ports can't match the same row, so an equal count means no row lacks its port.
        EXPECT_EQ(controls, (uint32_t)dkp::C_COUNT);
    }

    LilvWorld *world = nullptr;
    LilvNode *control = nullptr, *audio = nullptr, *input = nullptr, *output = nullptr,
             *toggled = nullptr, *integer = nullptr, *optional = nullptr, *unit = nullptr;
};

TEST_F(Lv2Ports, ControlPortsAreTheControlTable)
{
    for (const char *uri : {DK_URI, DK_MULTI_URI}) {
        SCOPED_TRACE(uri);
        const LilvPlugin *p = plugin(uri);
        ASSERT_NE(p, nullptr);
        check_controls(p, uri == DK_MULTI_URI);
    }
    // The rows appended last, as hosts show them.
    const LilvPlugin *p = plugin(DK_URI);
    // Literal symbols and indices pin what check_controls can't: it takes both from the table and
    // control_port, so a reordered table with a matching bundle would pass there.
    EXPECT_EQ(symbol(p, control_port(false, dkp::C_PATTERN)), "pattern");
    EXPECT_EQ(symbol(p, control_port(false, dkp::C_SONG)), "song");
    EXPECT_EQ(control_port(false, dkp::C_PATTERN), 61u);
    EXPECT_EQ(control_port(true, dkp::C_SONG), 72u);
    EXPECT_EQ(symbol(p, control_port(false, dkp::C_FILL)), "fill");
    EXPECT_EQ(symbol(p, control_port(false, dkp::C_COUNT_IN)), "count_in");
    EXPECT_EQ(control_port(false, dkp::C_FILL), 63u);
    EXPECT_EQ(control_port(true, dkp::C_COUNT_IN), 76u);
}

TEST_F(Lv2Ports, MultiOutPluginIsTheFirstWithOneOutputPerDrum)
{
    const LilvPlugin *one = plugin(DK_URI), *multi = plugin(DK_MULTI_URI);
    ASSERT_TRUE(one && multi);
    LilvNode *n1 = lilv_plugin_get_name(one), *n2 = lilv_plugin_get_name(multi);
    EXPECT_STREQ(lilv_node_as_string(n1), "tindermoss Drum Kit");
    EXPECT_STREQ(lilv_node_as_string(n2), "tindermoss Drum Kit (multi-out)");
    lilv_node_free(n1);
    lilv_node_free(n2);

    const uint32_t shared = lilv_plugin_get_num_ports(one);
    ASSERT_EQ(shared, 4u + dkp::C_COUNT);
    // Fatal because the loops below look up ports as far as this total.
    ASSERT_EQ(lilv_plugin_get_num_ports(multi), shared + DK_NUM_INST);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(one, audio, output, nullptr), 2u);
    for (uint32_t i = 0; i < shared; i++) {
        // Ports of the first plugin from the drum outputs' indices on come
        // after them in the multi-out plugin.
        const uint32_t m = i < FIRST_STEM ? i : i + DK_NUM_INST;
        SCOPED_TRACE(symbol(one, i));
        EXPECT_EQ(symbol(multi, m), symbol(one, i));
        EXPECT_EQ(name(multi, m), name(one, i));
        for (LilvNode *cls : {control, audio, input, output})
            EXPECT_EQ(lilv_port_is_a(multi, lilv_plugin_get_port_by_index(multi, m), cls),
                      lilv_port_is_a(one, lilv_plugin_get_port_by_index(one, i), cls));
    }
    // Covers ports 61 to 70, the ones the loop above jumps over: it maps 60 to 60 and 61 to 71.
    for (int d = 0; d < DK_NUM_INST; d++) {
        const uint32_t i = FIRST_STEM + (uint32_t)d;
        const LilvPort *port = lilv_plugin_get_port_by_index(multi, i);
        SCOPED_TRACE(dkp::DRUMS[d].symbol);
        EXPECT_TRUE(lilv_port_is_a(multi, port, audio));
        EXPECT_TRUE(lilv_port_is_a(multi, port, output));
        // Lets a host run the plugin with a drum output left unconnected.
        EXPECT_TRUE(lilv_port_has_property(multi, port, optional));
        EXPECT_EQ(symbol(multi, i), std::string("out_") + dkp::DRUMS[d].symbol);
        EXPECT_EQ(name(multi, i), std::string(dkp::DRUMS[d].name) + " out");
    }
    // The loop compares the bundle with the table only, so a symbol renamed in both would pass it.
    // These fix two of them as text.
    EXPECT_EQ(std::string(dkp::DRUMS[DK_KICK].symbol), "kick");
    EXPECT_EQ(std::string(dkp::DRUMS[DK_RIDE].symbol), "ride");
}

} // namespace
