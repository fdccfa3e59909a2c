// The saved state as bytes: records saved by the CLAP build before the
// bypass was saved load the values they hold, a record of this build
// holds the bypass too, and a damaged record is refused whole.

#include "processor/state_record.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tessavane {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name)
{
    std::ifstream file(TESSAVANE_FIXTURE_DIR "/state/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

ParameterValues withControls(std::initializer_list<std::pair<std::size_t, float>> changes)
{
    ParameterValues values = defaultParameterValues();
    for (const auto& [place, value] : changes)
        values[place] = value;
    return values;
}

// What each record was saved with (the third through CLAP events at odd
// places in every range, stepped values cut to their steps).
struct Fixture {
    const char* name;
    ParameterValues values;
};

const std::vector<Fixture>& fixtures()
{
    static const std::vector<Fixture> all{
        {"defaults.tsvs", defaultParameterValues()},
        {"settings.tsvs", withControls({{8, 3.0f},
                                        {12, 70.0f},
                                        {13, 5.0f},
                                        {15, -80.0f},
                                        {TempoRow, 133.25f},
                                        {FbTimeRow, 14.0f},
                                        {FeedbackRow, 55.5f},
                                        {30, 40.0f},
                                        {26, 5.0f},
                                        {24, 1.0f}})},
        {"every_control.tsvs",
         withControls({{0, 13.6999998f},   {1, 21.0f},        {2, 17.8999996f},  {3, 20.0f},  {4, 97.4599991f},
                       {5, 14.0f},         {6, 26.2999992f},  {7, -43.2000008f}, {8, 2.0f},   {9, 11.0f},
                       {10, 7.0f},         {11, 36.7999992f}, {12, 38.9000015f}, {13, 15.0f}, {14, 43.0999985f},
                       {15, -9.60000038f}, {16, 3.0f},        {17, 9.0f},        {18, 8.0f},  {19, 53.5999985f},
                       {20, 55.7000008f},  {21, 16.0f},       {22, 59.9000015f}, {23, 24.0f}, {24, 4.0f},
                       {25, 10.0f},        {26, 6.0f},        {27, 70.4000015f}, {28, 72.5f}, {29, 14.0f},
                       {30, 76.6999969f},  {31, 57.5999985f}, {32, 2.0f},        {33, 11.0f}, {34, 7.0f},
                       {35, 87.1999969f},  {36, 89.3000031f}})},
    };
    return all;
}

TEST(StateRecord, LoadsTheRecordsAnEarlierBuildSavedWithTheValuesTheyHold)
{
    for (const Fixture& saved : fixtures()) {
        SCOPED_TRACE(saved.name);
        const std::vector<std::uint8_t> bytes = fixture(saved.name);
        ASSERT_EQ(bytes.size(), 12u + 8u * controlCount);
        const std::optional<ParameterValues> values = decodeState(bytes);
        ASSERT_TRUE(values);
        // Bit for bit, the bypass (which such a record does not hold) off.
        for (std::size_t place = 0; place < parameterCount; ++place)
            EXPECT_EQ(std::bit_cast<std::uint32_t>((*values)[place]), std::bit_cast<std::uint32_t>(saved.values[place]))
                << ParameterList[place].name;
        EXPECT_EQ((*values)[bypassParameter], 0.0f);
    }
}

TEST(StateRecord, KeepsEveryValueAndTheBypassThroughASaveAndALoad)
{
    for (const Fixture& saved : fixtures()) {
        for (const float bypass : {0.0f, 1.0f}) {
            ParameterValues values = saved.values;
            values[bypassParameter] = bypass;
            const std::vector<std::uint8_t> bytes = encodeState(values);
            EXPECT_EQ(bytes.size(), 12u + 8u * parameterCount);
            EXPECT_EQ(decodeState(bytes), values) << saved.name << " bypass " << bypass;
        }
    }
}

void putWord(std::vector<std::uint8_t>& bytes, std::size_t index, std::uint32_t word)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[index * 4 + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Every way of damaging a record, each applied to every record: the earlier
// build's and this build's with the bypass on.
TEST(StateRecord, RefusesADamagedRecordWhole)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> records;
    for (const Fixture& saved : fixtures()) {
        records.emplace_back(saved.name, fixture(saved.name));
        ParameterValues bypassed = saved.values;
        bypassed[bypassParameter] = 1.0f;
        records.emplace_back(std::string(saved.name) + " bypassed", encodeState(bypassed));
    }
    for (const auto& record : records) {
        SCOPED_TRACE(record.first);
        const std::vector<std::uint8_t>& good = record.second;
        const std::size_t entries = (good.size() / 4 - 3) / 2;
        const auto withWord = [&good](std::size_t index, std::uint32_t word) {
            std::vector<std::uint8_t> bytes = good;
            putWord(bytes, index, word);
            return bytes;
        };
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bad;
        for (std::size_t length = 0; length < good.size(); ++length)
            bad.emplace_back("cut to " + std::to_string(length),
                             std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(length)));
        std::vector<std::uint8_t> longer = good;
        longer.push_back(0);
        bad.emplace_back("a byte more", longer);
        longer.insert(longer.end(), 7, 0);
        bad.emplace_back("an entry more than counted", longer);
        bad.emplace_back("other magic", withWord(0, 0x12345678));
        bad.emplace_back("another layout", withWord(1, 0x00010001));
        bad.emplace_back("an earlier version", withWord(1, 0));
        bad.emplace_back("one entry fewer counted", withWord(2, static_cast<std::uint32_t>(entries - 1)));
        bad.emplace_back("a count past the bytes", withWord(2, 0xFFFFFFFF));
        bad.emplace_back("a repeated id", withWord(5, ParameterList[0].id));
        for (std::size_t entry = 0; entry < entries; ++entry) {
            const std::string at = " at entry " + std::to_string(entry);
            const ParameterRow& row = ParameterList[entry];
            bad.emplace_back("NaN" + at, withWord(4 + 2 * entry, 0x7FC00000));
            bad.emplace_back("infinity" + at, withWord(4 + 2 * entry, 0x7F800000));
            bad.emplace_back(
                "above the range" + at,
                withWord(4 + 2 * entry, std::bit_cast<std::uint32_t>(static_cast<float>(row.maximum) + 0.5f)));
            bad.emplace_back(
                "below the range" + at,
                withWord(4 + 2 * entry, std::bit_cast<std::uint32_t>(static_cast<float>(row.minimum) - 0.5f)));
            if (row.has(ParameterStepped))
                bad.emplace_back(
                    "between two steps" + at,
                    withWord(4 + 2 * entry, std::bit_cast<std::uint32_t>(static_cast<float>(row.minimum) + 0.5f)));
        }
        for (const auto& [damage, bytes] : bad)
            EXPECT_EQ(decodeState(bytes), std::nullopt) << damage;
    }
}

// A later minor version keeps the layout: ids this build does not know are
// passed over, and parameters a record leaves out keep their defaults.
TEST(StateRecord, ReadsALaterMinorVersionAndAShorterRecord)
{
    ParameterValues values = fixtures()[1].values;
    values[bypassParameter] = 1.0f;
    std::vector<std::uint8_t> later = encodeState(values);
    putWord(later, 1, 7);
    putWord(later, 2, parameterCount + 1);
    const std::vector<std::uint8_t> unknown{61, 0, 0, 0, 0, 0, 0x80, 0x3F};
    later.insert(later.begin() + 12, unknown.begin(), unknown.end());
    EXPECT_EQ(decodeState(later), values);

    std::vector<std::uint8_t> shorter(later.begin(), later.begin() + 12 + 8 + 8);
    putWord(shorter, 2, 2);
    const std::optional<ParameterValues> first = decodeState(shorter);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], values[0]);
    for (std::size_t place = 1; place < parameterCount; ++place)
        EXPECT_EQ((*first)[place], static_cast<float>(ParameterList[place].defaultValue)) << place;
}

} // namespace
} // namespace tessavane
