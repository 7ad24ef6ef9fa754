// CD sector EDC/ECC checked against reference sectors made by an independent
// encoder (vectors/MANIFEST.tsv lists them with their EDC and the first bytes
// of P and Q), never against this encoder's own output.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/CSorvan_SectorEncoder.h"
#include "core/CSorvan_Exception.h"

namespace {

constexpr size_t SECTOR = 2352;

struct Vector {
    std::string file;
    bool mode1;
    std::string userData;
    uint32_t edc; // as stored, little-endian
    std::vector<uint8_t> firstP, firstQ;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<Vector>& Vectors()
{
    static const std::vector<Vector> vectors = [] {
        std::vector<Vector> all;
        const std::string dir = SECTOR_VECTORS_DIR;
        const std::vector<uint8_t> mode1 = ReadAll(dir + "/mode1_all16.bin");
        const std::vector<uint8_t> mode2 = ReadAll(dir + "/mode2form1_all8.bin");
        std::ifstream manifest(dir + "/MANIFEST.tsv");
        std::string line;
        std::getline(manifest, line); // column names
        size_t mode1Index = 0, mode2Index = 0;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            std::string file, type, msf, adr, data, sub, edc, p, q;
            fields >> file >> type >> msf >> adr >> data >> sub >> edc >> p >> q;
            if (file.empty())
                continue;
            Vector v;
            v.file = file;
            v.mode1 = type == "mode1";
            v.userData = data;
            const std::vector<uint8_t> edcBytes = Hex(edc);
            v.edc = edcBytes[0] | edcBytes[1] << 8 | edcBytes[2] << 16 | static_cast<uint32_t>(edcBytes[3]) << 24;
            v.firstP = Hex(p);
            v.firstQ = Hex(q);
            const std::vector<uint8_t>& source = v.mode1 ? mode1 : mode2;
            const size_t index = v.mode1 ? mode1Index++ : mode2Index++;
            if (source.size() >= (index + 1) * SECTOR)
                v.bytes.assign(source.begin() + index * SECTOR, source.begin() + (index + 1) * SECTOR);
            all.push_back(v);
        }
        return all;
    }();
    return vectors;
}

const CSorvan_SectorEncoder& Encoder()
{
    static const CSorvan_SectorEncoder encoder;
    return encoder;
}

class ReferenceSector : public ::testing::TestWithParam<size_t> {
protected:
    const Vector& V() const { return Vectors()[GetParam()]; }
};

std::string VectorName(const ::testing::TestParamInfo<size_t>& info)
{
    std::string name = Vectors()[info.param].file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::vector<size_t> AllVectors()
{
    std::vector<size_t> indices;
    for (size_t i = 0; i < Vectors().size(); i++)
        indices.push_back(i);
    return indices;
}

TEST(ReferenceVectors, AreAllPresent)
{
    ASSERT_EQ(Vectors().size(), 24u);
    for (const Vector& v : Vectors())
        EXPECT_EQ(v.bytes.size(), SECTOR) << v.file;
}

TEST_P(ReferenceSector, IsAcceptedInItsOwnModeOnly)
{
    ASSERT_EQ(V().bytes.size(), SECTOR);
    EXPECT_TRUE(Encoder().CheckSector(V().bytes.data(), V().mode1));
    EXPECT_FALSE(Encoder().CheckSector(V().bytes.data(), !V().mode1));
}

TEST_P(ReferenceSector, EdcMatchesTheReference)
{
    ASSERT_EQ(V().bytes.size(), SECTOR);
    const LONG form = V().mode1 ? CSorvan_SectorEncoder::MODE1 : CSorvan_SectorEncoder::MODE2_FORM1;
    EXPECT_EQ(Encoder().ComputeEdc(V().bytes.data(), form), V().edc);
}

TEST_P(ReferenceSector, ParityMatchesTheReference)
{
    ASSERT_EQ(V().bytes.size(), SECTOR);
    uint8_t p[CSorvan_SectorEncoder::PARITY_P_SIZE], q[CSorvan_SectorEncoder::PARITY_Q_SIZE];
    Encoder().ComputeParityP(V().bytes.data(), p);
    Encoder().ComputeParityQ(V().bytes.data(), q);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), V().firstP);
    EXPECT_EQ(std::vector<uint8_t>(q, q + 8), V().firstQ);
    EXPECT_EQ(0, memcmp(p, V().bytes.data() + CSorvan_SectorEncoder::PARITY_P_OFFSET, sizeof(p)));
    EXPECT_EQ(0, memcmp(q, V().bytes.data() + CSorvan_SectorEncoder::PARITY_Q_OFFSET, sizeof(q)));
}

// Clearing the EDC, the reserved bytes and both parity fields and filling
// them again in the order EDC, P, Q must rebuild the reference byte for byte.
TEST_P(ReferenceSector, FillingRebuildsTheReference)
{
    ASSERT_EQ(V().bytes.size(), SECTOR);
    std::vector<uint8_t> sector = V().bytes;
    const LONG form = V().mode1 ? CSorvan_SectorEncoder::MODE1 : CSorvan_SectorEncoder::MODE2_FORM1;
    const size_t edcAt = V().mode1 ? 2064 : 2072;
    memset(sector.data() + edcAt, 0, 4);
    if (V().mode1)
        memset(sector.data() + 2068, 0, 8);
    memset(sector.data() + 2076, 0, SECTOR - 2076);
    ASSERT_FALSE(Encoder().CheckSector(sector.data(), V().mode1) && V().edc != 0);

    Encoder().FillEdc(sector.data(), form);
    Encoder().FillParityP(sector.data());
    Encoder().FillParityQ(sector.data());
    EXPECT_EQ(sector, V().bytes);
}

// One flipped bit anywhere the code protects is detected; bytes it does not
// protect (the Mode 2 header) are not. The Mode 1 reserved bytes are not
// checked for zero, but the P parity covers them. Checking never alters the
// sector.
struct Flip {
    const char* what;
    size_t offset;
    uint8_t mask;
    bool accepted;
    size_t alsoOffset = 0; // a second byte flipped the same way, 0 for none
};

const Flip MODE1_FLIPS[] = {
    { "sync", 0, 0x01, false },
    { "sync", 5, 0x80, false },
    { "header minute", 12, 0x01, false },
    { "header frame", 14, 0x10, false },
    { "mode byte", 15, 0x02, false },
    { "first user byte", 16, 0x01, false },
    { "middle user byte", 1000, 0x40, false },
    { "last user byte", 2063, 0x80, false },
    { "edc low byte", 2064, 0x01, false },
    { "edc high byte", 2067, 0x80, false },
    { "reserved byte", 2068, 0x01, false },
    { "last reserved byte", 2075, 0x80, false },
    { "first p byte", 2076, 0x01, false },
    { "p byte of second row", 2162, 0x20, false },
    { "last p byte", 2247, 0x80, false },
    { "first q byte", 2248, 0x01, false },
    { "q byte of second row", 2300, 0x08, false },
    { "last q byte", 2351, 0x80, false },
};

const Flip MODE2_FLIPS[] = {
    { "sync", 11, 0x01, false },
    { "mode byte", 15, 0x01, false },
    // The Mode 2 header is outside the EDC and taken as zero for the parity.
    { "header minute", 12, 0x01, true },
    { "header second", 13, 0x80, true },
    { "header frame", 14, 0x04, true },
    { "first sub-header copy", 16, 0x01, false },
    { "second sub-header copy", 22, 0x01, false },
    // Both copies alike pass the copy test; the EDC covers the sub-header.
    { "file number in both copies", 16, 0x01, false, 20 },
    { "coding information in both copies", 19, 0x80, false, 23 },
    { "first user byte", 24, 0x01, false },
    { "last user byte", 2071, 0x80, false },
    { "edc", 2072, 0x01, false },
    { "edc high byte", 2075, 0x80, false },
    { "first p byte", 2076, 0x01, false },
    { "last p byte", 2247, 0x80, false },
    { "first q byte", 2248, 0x01, false },
    { "last q byte", 2351, 0x80, false },
};

TEST_P(ReferenceSector, OneFlippedBitIsDetectedWhereverTheCodeProtects)
{
    ASSERT_EQ(V().bytes.size(), SECTOR);
    const Flip* begin = V().mode1 ? std::begin(MODE1_FLIPS) : std::begin(MODE2_FLIPS);
    const Flip* end = V().mode1 ? std::end(MODE1_FLIPS) : std::end(MODE2_FLIPS);
    for (const Flip* flip = begin; flip != end; flip++) {
        std::vector<uint8_t> sector = V().bytes;
        sector[flip->offset] ^= flip->mask;
        if (flip->alsoOffset)
            sector[flip->alsoOffset] ^= flip->mask;
        const std::vector<uint8_t> before = sector;
        EXPECT_EQ(static_cast<bool>(Encoder().CheckSector(sector.data(), V().mode1)), flip->accepted)
            << flip->what << " at " << flip->offset;
        EXPECT_EQ(sector, before) << "checking changed the sector (" << flip->what << ")";
    }
}

// The check does not recompute the parity; whatever bytes are spoiled, it
// must agree with comparing the stored EDC and parity to the computed ones.
TEST_P(ReferenceSector, CheckAgreesWithComparingComputedFields)
{
    ASSERT_EQ(V().bytes.size(), SECTOR);
    const auto form = V().mode1 ? CSorvan_SectorEncoder::MODE1 : CSorvan_SectorEncoder::MODE2_FORM1;
    const size_t edcAt = V().mode1 ? 2064 : 2072;
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    int accepted = 0;
    for (int trial = 0; trial < 400; trial++) {
        std::vector<uint8_t> sector = V().bytes;
        // Half the trials spoil only the parity, which the EDC does not see.
        const size_t from = trial % 2 ? CSorvan_SectorEncoder::PARITY_P_OFFSET : 24;
        const int bytes = 1 + trial % 3;
        for (int i = 0; i < bytes; i++)
            sector[from + random() % (SECTOR - from)] ^= static_cast<uint8_t>(trial % 5 == 0 ? 0 : 1 + random() % 255);
        uint8_t p[CSorvan_SectorEncoder::PARITY_P_SIZE], q[CSorvan_SectorEncoder::PARITY_Q_SIZE];
        Encoder().ComputeParityP(sector.data(), p);
        Encoder().ComputeParityQ(sector.data(), q);
        uint32_t stored = 0;
        for (int i = 0; i < 4; i++)
            stored |= static_cast<uint32_t>(sector[edcAt + i]) << (8 * i);
        const bool expected = Encoder().ComputeEdc(sector.data(), form) == stored
            && memcmp(p, sector.data() + CSorvan_SectorEncoder::PARITY_P_OFFSET, sizeof(p)) == 0
            && memcmp(q, sector.data() + CSorvan_SectorEncoder::PARITY_Q_OFFSET, sizeof(q)) == 0;
        accepted += expected;
        ASSERT_EQ(static_cast<bool>(Encoder().CheckSector(sector.data(), V().mode1)), expected) << "trial " << trial;
    }
    // Every fifth trial changes nothing (XOR with zero) and must be accepted.
    EXPECT_GE(accepted, 80);
}

// Filling XORs into whatever the fields hold the bytes ComputeParityP/Q
// give (Q over the P bytes as they then stand).
TEST_P(ReferenceSector, FillingXorsTheComputedParityIntoAnyFieldContents)
{
    ASSERT_EQ(V().bytes.size(), SECTOR);
    std::mt19937 random(static_cast<unsigned>(GetParam()) + 1000);
    for (int trial = 0; trial < 20; trial++) {
        std::vector<uint8_t> sector = V().bytes;
        for (size_t i = CSorvan_SectorEncoder::PARITY_P_OFFSET; i < SECTOR; i++)
            sector[i] = static_cast<uint8_t>(random());
        if (trial % 2)
            sector[24 + random() % 2000] ^= 0x5A;
        uint8_t p[CSorvan_SectorEncoder::PARITY_P_SIZE], q[CSorvan_SectorEncoder::PARITY_Q_SIZE];
        Encoder().ComputeParityP(sector.data(), p);
        std::vector<uint8_t> expected = sector;
        for (size_t i = 0; i < sizeof(p); i++)
            expected[CSorvan_SectorEncoder::PARITY_P_OFFSET + i] ^= p[i];
        Encoder().FillParityP(sector.data());
        ASSERT_EQ(sector, expected) << "P, trial " << trial;
        Encoder().ComputeParityQ(sector.data(), q);
        for (size_t i = 0; i < sizeof(q); i++)
            expected[CSorvan_SectorEncoder::PARITY_Q_OFFSET + i] ^= q[i];
        Encoder().FillParityQ(sector.data());
        ASSERT_EQ(sector, expected) << "Q, trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ReferenceSector, ::testing::ValuesIn(AllVectors()), VectorName);

// Bit-serial EDC, written from the polynomial alone, for ranges the
// reference sectors do not carry (Mode 2 Form 2).
uint32_t BitSerialEdc(const uint8_t* bytes, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; i++) {
        for (int bit = 0; bit < 8; bit++) {
            const bool feedback = ((crc ^ (bytes[i] >> bit)) & 1) != 0;
            crc >>= 1;
            if (feedback)
                crc ^= 0xD8018001u;
        }
    }
    return crc;
}

// A Form 2 sector made from a Form 1 reference by setting the submode's form
// bit in both sub-header copies.
std::vector<uint8_t> Form2Sector()
{
    std::vector<uint8_t> sector = Vectors()[16 + 2].bytes; // random user data
    sector[18] |= 0x20;
    sector[22] |= 0x20;
    return sector;
}

TEST(Mode2Form2, EdcCoversSubHeaderAndAllUserData)
{
    std::vector<uint8_t> sector = Form2Sector();
    ASSERT_EQ(sector.size(), SECTOR);
    EXPECT_EQ(Encoder().ComputeEdc(sector.data(), CSorvan_SectorEncoder::MODE2_FORM2), BitSerialEdc(sector.data() + 16, 2332));
    Encoder().FillEdc(sector.data(), CSorvan_SectorEncoder::MODE2_FORM2);
    const uint32_t expected = BitSerialEdc(sector.data() + 16, 2332);
    EXPECT_EQ(sector[2348], static_cast<uint8_t>(expected));
    EXPECT_EQ(sector[2351], static_cast<uint8_t>(expected >> 24));
    EXPECT_TRUE(Encoder().CheckSector(sector.data(), FALSE));
}

TEST(Mode2Form2, IsAcceptedWhateverItsEdcField)
{
    std::vector<uint8_t> sector = Form2Sector();
    ASSERT_EQ(sector.size(), SECTOR);
    Encoder().FillEdc(sector.data(), CSorvan_SectorEncoder::MODE2_FORM2);
    sector[2349] ^= 0xFF;
    EXPECT_TRUE(Encoder().CheckSector(sector.data(), FALSE));
}

TEST(Mode2Form2, SubHeaderCopiesThatDifferAreRejectedBeforeTheForm)
{
    std::vector<uint8_t> sector = Form2Sector();
    ASSERT_EQ(sector.size(), SECTOR);
    sector[22] &= ~0x20; // second copy now says Form 1
    EXPECT_FALSE(Encoder().CheckSector(sector.data(), FALSE));
    sector = Form2Sector();
    sector[23] ^= 0x01; // coding information differs
    EXPECT_FALSE(Encoder().CheckSector(sector.data(), FALSE));
}

TEST(CheckSector, ZeroSectorFailsInBothModes)
{
    const std::vector<uint8_t> zeros(SECTOR, 0);
    EXPECT_FALSE(Encoder().CheckSector(zeros.data(), TRUE));
    EXPECT_FALSE(Encoder().CheckSector(zeros.data(), FALSE));
}

TEST(CheckSector, ParityFailureLeavesTheMode2HeaderInPlace)
{
    std::vector<uint8_t> sector = Vectors()[16 + 5].bytes;
    ASSERT_EQ(sector.size(), SECTOR);
    sector[2100] ^= 0x01;
    const std::vector<uint8_t> before = sector;
    EXPECT_FALSE(Encoder().CheckSector(sector.data(), FALSE));
    EXPECT_EQ(sector, before);
}

TEST(CheckSector, Mode1SectorWithZeroedFieldsIsFilledIntoAValidOne)
{
    // User data of our own: filling must give a sector the checker accepts.
    std::vector<uint8_t> sector(SECTOR, 0);
    memcpy(sector.data(), Vectors()[0].bytes.data(), 12);
    sector[12] = 0x12;
    sector[13] = 0x34;
    sector[14] = 0x56;
    sector[15] = 0x01;
    for (size_t i = 0; i < 2048; i++)
        sector[16 + i] = static_cast<uint8_t>(i * 7 + 3);
    Encoder().FillEdc(sector.data(), CSorvan_SectorEncoder::MODE1);
    Encoder().FillParityP(sector.data());
    Encoder().FillParityQ(sector.data());
    EXPECT_TRUE(Encoder().CheckSector(sector.data(), TRUE));
}

// One encoder shared by several threads, as the handles' grabbing does:
// every thread gets every answer right.
TEST(CheckSector, OneEncoderServesSeveralThreadsAtOnce)
{
    const CSorvan_SectorEncoder encoder;
    std::vector<int> rejected(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; round++)
                for (const Vector& v : Vectors())
                    if (v.bytes.size() != SECTOR || !encoder.CheckSector(v.bytes.data(), v.mode1))
                        rejected[t]++;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(rejected, std::vector<int>(4, 0));
}

TEST(ComputeEdc, UnknownFormIsRefused)
{
    const std::vector<uint8_t> sector(SECTOR, 0);
    for (LONG form : { 0, 4, -1 }) {
        try {
            Encoder().ComputeEdc(sector.data(), form);
            ADD_FAILURE() << "form " << form << " accepted";
        } catch (CSorvan_Exception* e) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->GetStatus(), EN_INVALID_PARAMETER);
            EXPECT_STREQ(
                e->GetText(), ("CSorvan_SectorEncoder::ComputeEdc(): Unknown sector form " + std::to_string(form) + "!!!").c_str());
            CSorvan_Exception::Discard(e);
        }
    }
}

} // namespace

// Whichever way the encoder computes it (tables, or folding where the
// processor multiplies carry-less), the EDC of every form's range is the
// bit-serial CRC of ECMA-130 14.3 over random sectors.
TEST(ComputeEdc, EveryFormsRangeGivesTheBitSerialCrcOfRandomBytes)
{
    auto bitSerial = [](const uint8_t* bytes, size_t length) {
        uint32_t crc = 0;
        for (size_t i = 0; i < length; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ ((crc & 1u) ? 0xD8018001u : 0u);
        }
        return crc;
    };
    struct Form {
        LONG form;
        size_t start, length;
    };
    const Form forms[] = { { CSorvan_SectorEncoder::MODE1, 0, 2064 }, { CSorvan_SectorEncoder::MODE2_FORM1, 16, 2056 },
        { CSorvan_SectorEncoder::MODE2_FORM2, 16, 2332 } };
    std::mt19937 random(2352);
    std::vector<uint8_t> sector(SECTOR);
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& b : sector)
            b = uint8_t(random());
        for (const Form& f : forms)
            ASSERT_EQ(Encoder().ComputeEdc(sector.data(), f.form), bitSerial(sector.data() + f.start, f.length))
                << "form " << f.form << ", round " << round;
    }
}

// The Q check alone decides whether a byte anywhere under the Q vectors,
// data or Q parity, was changed: the EDC and the P parity are made whole
// again over the change, and the sector is refused; with the Q parity
// refilled as well, accepted. Every byte position of both a Mode 1 and a
// Mode 2 Form 1 sector, so that every diagonal and every symbol of it is
// looked at.
TEST(CheckSector, QAloneCatchesAChangeAtEveryPositionItCovers)
{
    std::mt19937 random(2236);
    for (const bool mode1 : { true, false }) {
        std::vector<uint8_t> sector(SECTOR, 0);
        const uint8_t sync[12] = { 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0 };
        memcpy(sector.data(), sync, 12);
        sector[12] = 0x00;
        sector[13] = 0x02;
        sector[14] = 0x17;
        sector[15] = mode1 ? 1 : 2;
        const size_t dataFrom = mode1 ? 16 : 24, edcAt = mode1 ? 2064 : 2072;
        for (size_t i = dataFrom; i < edcAt; ++i)
            sector[i] = uint8_t(random());
        if (!mode1) {
            const uint8_t subHeader[4] = { 1, 2, 0x08, 0 };
            memcpy(sector.data() + 16, subHeader, 4);
            memcpy(sector.data() + 20, subHeader, 4);
        }
        const LONG form = mode1 ? CSorvan_SectorEncoder::MODE1 : CSorvan_SectorEncoder::MODE2_FORM1;
        auto refill = [&](std::vector<uint8_t>& s, bool q) {
            memset(s.data() + edcAt, 0, 4);
            Encoder().FillEdc(s.data(), form);
            memset(s.data() + CSorvan_SectorEncoder::PARITY_P_OFFSET, 0, CSorvan_SectorEncoder::PARITY_P_SIZE);
            Encoder().FillParityP(s.data());
            if (q) {
                memset(s.data() + CSorvan_SectorEncoder::PARITY_Q_OFFSET, 0, CSorvan_SectorEncoder::PARITY_Q_SIZE);
                Encoder().FillParityQ(s.data());
            }
        };
        refill(sector, true);
        ASSERT_TRUE(Encoder().CheckSector(sector.data(), mode1));
        for (size_t at = dataFrom; at < SECTOR; ++at) {
            if (at >= edcAt && at < size_t(CSorvan_SectorEncoder::PARITY_Q_OFFSET))
                continue; // the EDC and P parity, made whole below
            std::vector<uint8_t> changed = sector;
            changed[at] ^= uint8_t(1 + random() % 255);
            if (at < edcAt)
                refill(changed, false);
            ASSERT_FALSE(Encoder().CheckSector(changed.data(), mode1)) << (mode1 ? "Mode 1" : "Mode 2") << ", byte " << at;
            refill(changed, true);
            ASSERT_TRUE(Encoder().CheckSector(changed.data(), mode1)) << (mode1 ? "Mode 1" : "Mode 2") << ", byte " << at;
        }
    }
}
