// The bundle's control ports, as lilv reads them, are the plugin layer's
// control table: same order from index 4, symbols, names, ranges, defaults
// and kinds, and nothing else.
#include "instrument.h"
#include "lv2_host.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <string>

TEST(Lv2Ports, ControlPortsAreTheControlTable)
{
    LilvWorld *world = lilv_world_new();
    const std::string uri = std::string("file://") + Lv2Host::bundle_dir() + "/";
    LilvNode *bundle = lilv_new_uri(world, uri.c_str());
    lilv_world_load_bundle(world, bundle);
    LilvNode *puri = lilv_new_uri(world, "urn:tindermoss:drumkit");
    const LilvPlugin *plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), puri);
    ASSERT_NE(plugin, nullptr);

    LilvNode *control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode *input = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode *toggled = lilv_new_uri(world, LV2_CORE__toggled);
    LilvNode *integer = lilv_new_uri(world, LV2_CORE__integer);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    uint32_t controls = 0;
    for (uint32_t i = 0; i < ports; i++) {
        const LilvPort *port = lilv_plugin_get_port_by_index(plugin, i);
        if (!lilv_port_is_a(plugin, port, control))
            continue;
        controls++;
        const int c = (int)i - 4;
        ASSERT_TRUE(c >= 0 && c < dkp::C_COUNT) << "control port " << i;
        const dkp::ControlInfo &row = dkp::CONTROLS[c];
        SCOPED_TRACE(row.symbol);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, input));
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), row.symbol);
        LilvNode *name = lilv_port_get_name(plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), row.name);
        lilv_node_free(name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_EQ(lilv_node_as_float(def), row.def);
        EXPECT_EQ(lilv_node_as_float(min), row.minimum);
        EXPECT_EQ(lilv_node_as_float(max), row.maximum);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        EXPECT_EQ(lilv_port_has_property(plugin, port, toggled), row.kind == dkp::TOGGLE);
        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), row.kind == dkp::INTEGER);
    }
    EXPECT_EQ(controls, (uint32_t)dkp::C_COUNT);

    for (LilvNode *n : {bundle, puri, control, input, toggled, integer})
        lilv_node_free(n);
    lilv_world_free(world);
}
