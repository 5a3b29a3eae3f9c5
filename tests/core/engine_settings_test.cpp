/*
 * Registers listeners for single settings and for all of them, updates the shared settings record
 * three times and compares the calls noted in `heard` with the expected order. The listeners are
 * then removed by type and id, and the record from before is put back.
 */
#include "core/engine_settings.h"

#include <gmock/gmock.h>

namespace Brackenwold::Testing {
namespace {

using enum EngineSettingType;

TEST(EngineSettings, ListenersHearOnlyWhatChangedOwnTypeFirst) {
    const auto settings = GetEngineSettingsObject();
    const EngineSettings before = GetEngineSettings();
    std::vector<std::pair<EngineSettingType, EngineSettingType>> heard;  // Listener, argument.
    // A null listener gets an id too and is removed with it like the others.
    std::vector<std::pair<EngineSettingType, uint32_t>> ids = {{All, settings->AddListener(All, nullptr)}};
    for (const EngineSettingType type : {All, ThreadCount, CommandBufferWorkLimit}) {
        const auto listener = [&heard, type](EngineSettingType changed) {
            EXPECT_EQ(int64_t{GetEngineSettings().CommandBufferWorkLimit}, 5) << "the whole record is replaced first";
            heard.emplace_back(type, changed);
        };
        ids.emplace_back(type, settings->AddListener(type, listener));
    }

    UpdateEngineSettings(before);
    UpdateEngineSettings({2, 5});
    // Just the first field changes, from 2 to 3, so the limit's listener stays out.
    UpdateEngineSettings({3, 5});
    EXPECT_EQ(heard, (decltype(heard){{ThreadCount, ThreadCount},
                                      {All, ThreadCount},
                                      {CommandBufferWorkLimit, CommandBufferWorkLimit},
                                      {All, CommandBufferWorkLimit},
                                      {ThreadCount, ThreadCount},
                                      {All, ThreadCount}}));

    for (const auto& [type, id] : ids) {
        EXPECT_EQ(settings->RemoveListener(type, id), 1U);
        EXPECT_EQ(settings->RemoveListener(type, id), 0U);
    }
    // Has to follow the removals: every listener that runs expects a limit of 5, which this record
    // need not have.
    UpdateEngineSettings(before);
}

}  // namespace
}  // namespace Brackenwold::Testing
