// The module's entry points and its factory: one class, the delay, made as
// one object that is component, audio processor and edit controller.

#include <cstring>

#include <travesty/factory.h>

#include "params/product.h"
#include "vst3/instance.h"
#include "vst3/vst3_text.h"

namespace tessavane::vst3 {
namespace {

constexpr const char* category = "Audio Module Class";
constexpr const char* subCategories = "Fx|Delay";
constexpr const char* sdkVersion = "VST 3.7.7";
// Any number of instances.
constexpr std::int32_t manyInstances = 0x7FFFFFFF;
// The strings of factory_3's class info are UTF-16.
constexpr std::int32_t unicodeFactory = 0x10;

// The class's id: fixed for ever, since hosts store it in their projects.
constexpr v3_tuid classId = V3_ID(0x54657373, 0x6176616E, 0x65564633, 0x44656C61);

v3_result V3_API factoryQuery(void* self, const v3_tuid iid, void** object)
{
    if (object == nullptr)
        return V3_INVALID_ARG;
    for (const auto* known : {v3_funknown_iid, v3_plugin_factory_iid, v3_plugin_factory_2_iid, v3_plugin_factory_3_iid})
        if (v3_tuid_match(iid, known)) {
            *object = self;
            return V3_OK;
        }
    *object = nullptr;
    return V3_NO_INTERFACE;
}

// The factory lives as long as the module: counting references changes
// nothing.
std::uint32_t V3_API factoryRef(void*)
{
    return 1;
}

v3_result V3_API factoryInfo(void*, v3_factory_info* info)
{
    if (info == nullptr)
        return V3_INVALID_ARG;
    *info = {};
    copyBytes(vendorName, info->vendor, sizeof info->vendor);
    copyBytes(pluginUri, info->url, sizeof info->url);
    copyBytes(vendorEmail, info->email, sizeof info->email);
    info->flags = unicodeFactory;
    return V3_OK;
}

std::int32_t V3_API classCount(void*)
{
    return 1;
}

// The three versions of the class info open alike (id, cardinality and the
// category, which stays 8-bit in all three); only the texts after it differ.
template <typename ClassInfo> bool startClassInfo(std::int32_t index, ClassInfo* info)
{
    if (index != 0 || info == nullptr)
        return false;
    *info = {};
    std::memcpy(info->class_id, classId, sizeof classId);
    info->cardinality = manyInstances;
    copyBytes(category, info->category, sizeof info->category);
    return true;
}

v3_result V3_API classInfo(void*, std::int32_t index, v3_class_info* info)
{
    if (!startClassInfo(index, info))
        return V3_INVALID_ARG;
    copyBytes(productName, info->name, sizeof info->name);
    return V3_OK;
}

v3_result V3_API createInstance(void*, const v3_tuid requestedClass, const v3_tuid iid, void** object)
{
    if (object == nullptr)
        return V3_INVALID_ARG;
    *object = nullptr;
    if (!v3_tuid_match(requestedClass, classId))
        return V3_NO_INTERFACE;
    Instance* instance = Instance::create();
    if (instance == nullptr)
        return V3_NOMEM;
    instance->ref();
    const v3_result result = instance->queryInterface(iid, object);
    instance->unref(); // the host's reference, if it asked for a face we have, keeps it
    return result;
}

v3_result V3_API classInfo2(void*, std::int32_t index, v3_class_info_2* info)
{
    if (!startClassInfo(index, info))
        return V3_INVALID_ARG;
    copyBytes(productName, info->name, sizeof info->name);
    copyBytes(subCategories, info->sub_categories, sizeof info->sub_categories);
    copyBytes(vendorName, info->vendor, sizeof info->vendor);
    copyBytes(productVersion, info->version, sizeof info->version);
    copyBytes(sdkVersion, info->sdk_version, sizeof info->sdk_version);
    return V3_OK;
}

v3_result V3_API classInfoUtf16(void*, std::int32_t index, v3_class_info_3* info)
{
    if (!startClassInfo(index, info))
        return V3_INVALID_ARG;
    copyUtf16(productName, info->name, std::size(info->name));
    copyBytes(subCategories, info->sub_categories, sizeof info->sub_categories);
    copyUtf16(vendorName, info->vendor, std::size(info->vendor));
    copyUtf16(productVersion, info->version, std::size(info->version));
    copyUtf16(sdkVersion, info->sdk_version, std::size(info->sdk_version));
    return V3_OK;
}

v3_result V3_API setHostContext(void*, v3_funknown**)
{
    return V3_OK;
}

const v3_plugin_factory_cpp factoryTable{
    {factoryQuery, factoryRef, factoryRef},
    {factoryInfo, classCount, classInfo, createInstance},
    {classInfo2},
    {classInfoUtf16, setHostContext},
};

struct {
    const v3_plugin_factory_cpp* vtable;
} factory{&factoryTable};

} // namespace
} // namespace tessavane::vst3

// The module's only exported symbols: hosts find the plug-in through them.
extern "C" {

__attribute__((visibility("default"))) void* GetPluginFactory()
{
    return &tessavane::vst3::factory;
}

__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
    return true;
}
}
