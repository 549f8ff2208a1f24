// What the bundle tells a host of the UI: an X11 UI of the plug-in in its
// own module, which needs a parent window and the idle interface (without
// them it cannot show or live) and takes the rest when offered.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdlib>
#include <set>
#include <string>

#include "formats/lv2/lv2Description.h"

namespace {

std::set<std::string> objects(LilvWorld* world, const LilvNode* subject, const char* predicate) {
  LilvNode* p = lilv_new_uri(world, predicate);
  LilvNodes* found = lilv_world_find_nodes(world, subject, p, nullptr);
  std::set<std::string> uris;
  LILV_FOREACH(nodes, it, found) uris.insert(lilv_node_as_string(lilv_nodes_get(found, it)));
  lilv_nodes_free(found);
  lilv_node_free(p);
  return uris;
}

}  // namespace

TEST(Lv2UiDescription, TheUiNeedsAParentAndIdlingAndTakesTheRestWhenOffered) {
  setenv("LV2_PATH", TONALITH_LV2_BUNDLE "/..", 1);
  LilvWorld* world = lilv_world_new();
  lilv_world_load_all(world);
  LilvNode* pluginUri = lilv_new_uri(world, kLv2PluginUri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
  ASSERT_NE(plugin, nullptr);
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), kLv2UiUri);
  LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
  EXPECT_TRUE(lilv_ui_is_a(ui, x11));
  EXPECT_TRUE(lilv_node_equals(lilv_ui_get_binary_uri(ui), lilv_plugin_get_library_uri(plugin)));

  const LilvNode* uri = lilv_ui_get_uri(ui);
  EXPECT_EQ(objects(world, uri, LV2_CORE__requiredFeature),
            (std::set<std::string>{LV2_UI__parent, LV2_UI__idleInterface}));
  const auto optional = objects(world, uri, LV2_CORE__optionalFeature);
  for (const char* feature : {LV2_INSTANCE_ACCESS_URI, LV2_UI__touch, LV2_UI__resize})
    EXPECT_EQ(optional.count(feature), 1u) << feature;
  EXPECT_EQ(objects(world, uri, LV2_CORE__extensionData), (std::set<std::string>{LV2_UI__idleInterface}));

  lilv_node_free(x11);
  lilv_uis_free(uis);
  lilv_node_free(pluginUri);
  lilv_world_free(world);
}
