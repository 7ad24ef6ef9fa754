// A bounded, deterministic mutation run over the drive-answer parsers: well
// formed answers are bent (lengths blown up, bytes flipped, answers cut
// short or stretched) and every result must keep the records' invariants.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "AnswerParserFuzz.h"
#include "FullTocBuilder.h"

namespace {

using namespace fulltoc;

std::vector<std::vector<uint8_t>> Seeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(Answer({ Descriptor(1, 0x10, 0xA0, 1, 0, 0), Descriptor(1, 0x10, 0xA1, 3, 0, 0), LeadOut(1, 20, 0, 0),
        Audio(1, 1, 0, 2, 0), Audio(1, 2, 5, 0, 0), Audio(1, 3, 10, 0, 0) }));
    seeds.push_back(Answer(
        { LeadOut(1, 10, 0, 0), Data(1, 1, 0, 2, 0), Descriptor(1, 0x50, 0xB0, 12, 30, 0), LeadOut(2, 20, 0, 0), Data(2, 2, 12, 32, 0) }));
    std::vector<FULL_TOC_DESCRIPTOR> many;
    for (int k = 0; k < 255; ++k)
        many.push_back(Data(1, static_cast<uint8_t>(k), static_cast<uint8_t>(k), 0, 0));
    seeds.push_back(Answer(many));
    seeds.push_back({ 0x00, 0x06, 0x01, 0x01, 0, 0 });
    seeds.push_back({});
    return seeds;
}

TEST(AnswerParserFuzz, HostileAnswersKeepTheRecordsBounded)
{
    std::mt19937 random(20031106u);
    const auto seeds = Seeds();
    int violations = 0;
    for (const auto& seed : seeds)
        violations += answerfuzz::RunOneInput(seed.data(), seed.size());
    ASSERT_EQ(violations, 0) << "a well-formed seed already breaks an invariant";

    constexpr int kIterations = 3000;
    for (int i = 0; i < kIterations; ++i) {
        std::vector<uint8_t> input = seeds[random() % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 8);
        for (int m = 0; m < mutations; ++m) {
            switch (random() % 6) {
            case 0: // claim a huge or odd length
                if (input.size() < 2)
                    input.resize(2);
                input[0] = static_cast<uint8_t>(random());
                input[1] = static_cast<uint8_t>(random());
                break;
            case 1: // flip a bit
                if (!input.empty())
                    input[random() % input.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 2: // a random byte
                if (!input.empty())
                    input[random() % input.size()] = static_cast<uint8_t>(random());
                break;
            case 3: // cut the answer short
                input.resize(input.empty() ? 0 : random() % input.size());
                break;
            case 4: // stretch it with garbage
                for (int n = static_cast<int>(random() % 64); n > 0; --n)
                    input.push_back(static_cast<uint8_t>(random()));
                break;
            default: { // POINT values at the edges
                const size_t descriptors = input.size() > 4 ? (input.size() - 4) / 11 : 0;
                if (descriptors) {
                    const size_t point = 4 + 11 * (random() % descriptors) + 3;
                    input[point] = static_cast<uint8_t>((random() % 2) ? 0xA2 : 100 + random() % 3);
                }
                break;
            }
            }
        }
        const int found = answerfuzz::RunOneInput(input.data(), input.size());
        ASSERT_EQ(found, 0) << "iteration " << i << ", " << input.size() << " bytes";
    }
}

} // namespace
