/*
 * Inspects the built bundle from outside, without running the plug-in or its window. One test
 * loads the bundle's metadata through lilv and checks the declared UI, its binary and its
 * features; the other lists the libraries that each of the two binaries is linked against, using
 * readelf.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/ui/ui.h>

namespace {

constexpr const char* pluginUri = "https://harlomind.org/harlomind/velmoraset/plugins/tessavane";

// The shared libraries a binary asks the loader for.
std::string neededLibraries(const std::string& binary)
{
    std::string needed;
    // The single quotes keep a path with spaces in one piece. If the pipe can't be opened, or
    // readelf prints nothing to standard output, the result is an empty string.
    if (FILE* pipe = popen(("readelf -d '" + binary + "'").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            if (std::string(line).find("(NEEDED)") != std::string::npos)
                needed += line;
        pclose(pipe);
    }
    return needed;
}

TEST(UiBundle, ThePluginNamesOneX11WindowWithItsBinaryAndInterfaces)
{
    LilvWorld* world = lilv_world_new();
    // The trailing slash matters: lilv takes a bundle as a directory URI and resolves the names
    // inside it against that.
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, TESSAVANE_BUNDLE_DIR "/");
    // Loads this one bundle instead of searching LV2_PATH, so an installed copy can't answer for
    // the built one.
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr);
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), (std::string(pluginUri) + "/ui").c_str());
    // lilv allocates the parsed path, so it is released with lilv_free(), not with a node
    // function.
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    EXPECT_EQ(std::filesystem::path(binary).filename(), "tessavane_ui.so");
    EXPECT_TRUE(std::filesystem::exists(binary));
    lilv_free(binary);

    LilvNode* required = lilv_new_uri(world, LV2_CORE__requiredFeature);
    LilvNode* optional = lilv_new_uri(world, LV2_CORE__optionalFeature);
    LilvNode* extension = lilv_new_uri(world, LV2_CORE__extensionData);
    // The null object is a wildcard: the call returns all the objects stated for this subject and
    // predicate. The set belongs to the caller, unlike the UI's own URI node.
    LilvNodes* requiredFeatures = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), required, nullptr);
    LilvNodes* optionalFeatures = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), optional, nullptr);
    LilvNodes* extensions = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), extension, nullptr);
    LilvNode* idle = lilv_new_uri(world, LV2_UI__idleInterface);
    LilvNode* show = lilv_new_uri(world, LV2_UI__showInterface);
    EXPECT_TRUE(lilv_nodes_contains(requiredFeatures, idle));
    EXPECT_TRUE(lilv_nodes_contains(extensions, idle));
    EXPECT_TRUE(lilv_nodes_contains(extensions, show));
    // Touch lets hosts record automation from the window; the deprecated
    // resize feature is not declared (the window sets size hints instead).
    LilvNode* touch = lilv_new_uri(world, LV2_UI__touch);
    LilvNode* resize = lilv_new_uri(world, LV2_UI__resize);
    EXPECT_TRUE(lilv_nodes_contains(optionalFeatures, touch));
    EXPECT_FALSE(lilv_nodes_contains(optionalFeatures, resize));
    EXPECT_FALSE(lilv_nodes_contains(requiredFeatures, resize));
    // Nodes and collections go first and the world last, because they were made in it.
    for (LilvNode* node : {x11, required, optional, extension, idle, show, touch, resize, uri, bundle})
        lilv_node_free(node);
    lilv_nodes_free(requiredFeatures);
    lilv_nodes_free(optionalFeatures);
    lilv_nodes_free(extensions);
    lilv_uis_free(uis);
    lilv_world_free(world);
}

TEST(UiBundle, OnlyTheWindowNeedsX11AndCairo)
{
    const std::string plugin = neededLibraries(TESSAVANE_BUNDLE_DIR "/tessavane.so");
    const std::string window = neededLibraries(TESSAVANE_BUNDLE_DIR "/tessavane_ui.so");
    // An empty listing would satisfy both "does not need" checks below. Requiring libc first
    // proves that readelf ran and found entries, and the assertion ends the test if it didn't.
    ASSERT_THAT(plugin, testing::HasSubstr("libc.so"));
    EXPECT_THAT(plugin, testing::Not(testing::HasSubstr("libX11")));
    EXPECT_THAT(plugin, testing::Not(testing::HasSubstr("libcairo")));
    EXPECT_THAT(window, testing::HasSubstr("libX11"));
    EXPECT_THAT(window, testing::HasSubstr("libcairo"));
}

} // namespace
