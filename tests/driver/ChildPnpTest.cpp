// The child's answers to Plug and Play: states, IDs, text, resources, bus
// information, capabilities and relations, byte for byte where the system
// reads bytes.
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

    class ChildPnpTest : public DriverTest {
    protected:
        void SetUp() override
        {
            DriverTest::SetUp();
            LoadAndAdd();
        }
        // The bytes of a buffer handed back, and its pool block's size.
        std::vector<unsigned char> Bytes(const sim::Result& result)
        {
            for (const sim::PoolBlock& block : sim::PoolBlocks()) {
                if (block.address == reinterpret_cast<void*>(result.information)) {
                    auto p = static_cast<const unsigned char*>(block.address);
                    EXPECT_EQ(block.tag, "V386");
                    EXPECT_EQ(block.type, PagedPool);
                    return std::vector<unsigned char>(p, p + block.size);
                }
            }
            ADD_FAILURE() << "no pool block handed back";
            return {};
        }
        std::u16string Units(const sim::Result& result)
        {
            std::vector<unsigned char> bytes = Bytes(result);
            std::u16string units(bytes.size() / 2, u'\0');
            memcpy(units.data(), bytes.data(), units.size() * 2);
            return units;
        }
    };

    struct ChildStep {
        UCHAR minor;
        LONG state;
        LONG previous;
    };

    TEST_F(ChildPnpTest, StateTransitions)
    {
        const std::vector<ChildStep> steps = {
            { IRP_MN_START_DEVICE, Started, NotStarted },
            { IRP_MN_QUERY_STOP_DEVICE, StopPending, Started },
            { IRP_MN_CANCEL_STOP_DEVICE, Started, Started },
            { IRP_MN_CANCEL_STOP_DEVICE, Started, Started },
            { IRP_MN_QUERY_STOP_DEVICE, StopPending, Started },
            { IRP_MN_STOP_DEVICE, Stopped, StopPending },
            { IRP_MN_START_DEVICE, Started, Stopped },
            { IRP_MN_QUERY_REMOVE_DEVICE, RemovePending, Started },
            { IRP_MN_CANCEL_REMOVE_DEVICE, Started, Started },
            { IRP_MN_CANCEL_REMOVE_DEVICE, Started, Started },
            { IRP_MN_QUERY_REMOVE_DEVICE, RemovePending, Started },
            // A present child that was not reported missing stays.
            { IRP_MN_REMOVE_DEVICE, NotStarted, RemovePending },
            { IRP_MN_START_DEVICE, Started, NotStarted },
            { IRP_MN_SURPRISE_REMOVAL, SurpriseRemovePending, Started },
            // Still on the bus: its removal keeps it.
            { IRP_MN_REMOVE_DEVICE, NotStarted, SurpriseRemovePending },
        };
        for (const ChildStep& step : steps) {
            SCOPED_TRACE(testing::Message() << "minor function " << int(step.minor));
            sim::Result result = Pnp().SendPnp(ChildDevice(), step.minor);
            EXPECT_EQ(result.status, STATUS_SUCCESS);
            EXPECT_EQ(Child()->Header.PnpState, step.state);
            EXPECT_EQ(Child()->Header.PreviousPnpState, step.previous);
        }
        EXPECT_EQ(Child()->Header.DevicePowerState, PowerDeviceD0);
        // Nothing reached the bus's own PDO: the child completes its requests.
        EXPECT_TRUE(Pnp().rootPnpSeen.empty());
    }

    TEST_F(ChildPnpTest, RemovingAPresentChildTwiceKeepsIt)
    {
        PDEVICE_OBJECT child = ChildDevice();
        ASSERT_EQ(Pnp().SendPnp(child, IRP_MN_START_DEVICE).status, STATUS_SUCCESS);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(Pnp().SendPnp(child, IRP_MN_REMOVE_DEVICE).status, STATUS_SUCCESS);
            EXPECT_TRUE(sim::DeviceIsLive(child));
            EXPECT_FALSE(child->DeletePending);
            EXPECT_EQ(Child()->Header.PnpState, NotStarted);
            EXPECT_EQ(Fdo()->ChildCount, 1);
        }
    }

    TEST_F(ChildPnpTest, UnknownRequestsKeepTheirStatus)
    {
        for (UCHAR minor : { UCHAR(IRP_MN_QUERY_INTERFACE), UCHAR(IRP_MN_QUERY_PNP_DEVICE_STATE), UCHAR(IRP_MN_EJECT),
                 UCHAR(IRP_MN_FILTER_RESOURCE_REQUIREMENTS) }) {
            sim::Result result = Pnp().SendPnp(ChildDevice(), minor, {}, 0x55, STATUS_NOT_SUPPORTED);
            EXPECT_EQ(result.status, STATUS_NOT_SUPPORTED) << int(minor);
            EXPECT_EQ(result.information, 0x55u);
        }
    }

    struct IdCase {
        BUS_QUERY_ID_TYPE type;
        std::u16string units; // the whole buffer, NULs included; empty: unchanged
    };

    class QueryIdTest : public ChildPnpTest, public ::testing::WithParamInterface<IdCase> { };

    TEST_P(QueryIdTest, ReturnsExactlyTheseUnits)
    {
        sim::Result result = Pnp().QueryId(ChildDevice(), GetParam().type);
        if (GetParam().units.empty()) {
            EXPECT_EQ(result.status, STATUS_NOT_SUPPORTED);
            EXPECT_EQ(result.information, 0u);
            return;
        }
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(Units(result), GetParam().units);
        FreeInformation(result);
    }

    const std::u16string nul(1, u'\0');

    INSTANTIATE_TEST_SUITE_P(Types, QueryIdTest,
        ::testing::Values(IdCase { BusQueryDeviceID, U("QVX\\QVXSC108") + nul },
            IdCase { BusQueryHardwareIDs, U("*QVXSC108") + nul + U("QVX\\QVXSC108") + nul + nul },
            IdCase { BusQueryCompatibleIDs, U("GEN_SCSIADAPTER") + nul + nul },
            // Formatted into 12 bytes.
            IdCase { BusQueryInstanceID, U("0000") + nul + nul }, IdCase { BusQueryDeviceSerialNumber, u"" },
            IdCase { BusQueryContainerID, u"" }));

    // Instance IDs of children with other serial numbers.
    struct SerialCase {
        ULONG serial;
        NTSTATUS status;
        std::u16string text;
    };

    class InstanceIdTest : public ChildPnpTest, public ::testing::WithParamInterface<SerialCase> { };

    TEST_P(InstanceIdTest, FitsTwelveBytesOrFails)
    {
        unsigned char storage[16] = {};
        auto description = reinterpret_cast<ChildDescription*>(storage);
        description->Size = 12;
        description->SerialNo = GetParam().serial;
        ASSERT_EQ(PlugInChild(description, 12, Fdo()), STATUS_SUCCESS);
        ChildPdoExtension* added = CONTAINING_RECORD(Fdo()->ChildList.Blink, ChildPdoExtension, Link);
        sim::Result result = Pnp().QueryId(added->Header.Self, BusQueryInstanceID);
        ASSERT_EQ(result.status, GetParam().status);
        if (GetParam().status != STATUS_SUCCESS) {
            EXPECT_EQ(result.information, 0u);
            return;
        }
        std::u16string units = Units(result);
        ASSERT_EQ(units.size(), 6u);
        EXPECT_EQ(sim::Utf16(reinterpret_cast<const WCHAR*>(units.data())), GetParam().text);
        FreeInformation(result);
    }

    INSTANTIATE_TEST_SUITE_P(Serials, InstanceIdTest,
        ::testing::Values(SerialCase { 1, STATUS_SUCCESS, U("0001") }, SerialCase { 4711, STATUS_SUCCESS, U("4711") },
            SerialCase { 99999, STATUS_SUCCESS, U("99999") }, SerialCase { 100000, STATUS_INVALID_PARAMETER, u"" }));

    TEST_F(ChildPnpTest, DeviceTextDescription)
    {
        auto query = [&](DEVICE_TEXT_TYPE type, ULONG_PTR existing) {
            return Pnp().SendPnp(
                ChildDevice(), IRP_MN_QUERY_DEVICE_TEXT,
                [type](IO_STACK_LOCATION& stack) {
                    stack.Parameters.QueryDeviceText.DeviceTextType = type;
                    stack.Parameters.QueryDeviceText.LocaleId = 0x407;
                },
                existing);
        };
        sim::Result result = query(DeviceTextDescription, 0);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(Units(result), U("Quendaric SCSI Controller") + nul);
        FreeInformation(result);

        // A text another driver put there stays, and the request succeeds.
        auto other = static_cast<WCHAR*>(sim::AllocateSystemPool(PagedPool, 8, 0x42424242));
        other[0] = 'X';
        other[1] = 0;
        result = query(DeviceTextDescription, reinterpret_cast<ULONG_PTR>(other));
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.information, reinterpret_cast<ULONG_PTR>(other));
        EXPECT_EQ(other[0], 'X');
        ExFreePool(other);

        result = query(DeviceTextLocationInformation, 0);
        EXPECT_EQ(result.status, STATUS_NOT_SUPPORTED);
        EXPECT_EQ(result.information, 0u);
    }

    TEST_F(ChildPnpTest, ResourcesByteForByte)
    {
        sim::Result result = Pnp().SendPnp(ChildDevice(), IRP_MN_QUERY_RESOURCES);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        // CM_RESOURCE_LIST, one full descriptor, one bus number descriptor. The
        // partial descriptor's union is 12 bytes on 32-bit Windows, 16 on 64-bit.
        std::vector<unsigned char> expected = {
            0x01, 0x00, 0x00, 0x00, // Count
            0x00, 0x00, 0x00, 0x00, // InterfaceType Internal
            0x00, 0x00, 0x00, 0x00, // BusNumber
            0x01, 0x00, 0x01, 0x00, // Version, Revision
            0x01, 0x00, 0x00, 0x00, // Count
            0x06, 0x03, 0x00, 0x00, // CmResourceTypeBusNumber, shared, flags
            0x00, 0x00, 0x00, 0x00, // Start
            0x01, 0x00, 0x00, 0x00, // Length
            0x00, 0x00, 0x00, 0x00, // Reserved
        };
        if (sizeof(void*) == 8)
            expected.insert(expected.end(), 4, 0x00);
        EXPECT_EQ(Bytes(result), expected);
        EXPECT_EQ(expected.size(), sizeof(void*) == 8 ? 40u : 36u);
        FreeInformation(result);
    }

    TEST_F(ChildPnpTest, ResourceRequirementsByteForByte)
    {
        sim::Result result = Pnp().SendPnp(ChildDevice(), IRP_MN_QUERY_RESOURCE_REQUIREMENTS);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        // IO_RESOURCE_REQUIREMENTS_LIST: 72 bytes on both architectures.
        std::vector<unsigned char> expected = {
            0x48, 0x00, 0x00, 0x00,                                                 // ListSize 72
            0x00, 0x00, 0x00, 0x00,                                                 // InterfaceType Internal
            0x00, 0x00, 0x00, 0x00,                                                 // BusNumber
            0x00, 0x00, 0x00, 0x00,                                                 // SlotNumber
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // Reserved
            0x01, 0x00, 0x00, 0x00,                                                 // AlternativeLists
            0x01, 0x00, 0x01, 0x00,                                                 // Version, Revision
            0x01, 0x00, 0x00, 0x00,                                                 // Count
            0x00, 0x06, 0x03, 0x00,                                                 // Option, CmResourceTypeBusNumber, shared, spare
            0x00, 0x00, 0x00, 0x00,                                                 // Flags, spare
            0x01, 0x00, 0x00, 0x00,                                                 // Length
            0x00, 0x00, 0x00, 0x00,                                                 // MinBusNumber
            0x10, 0x00, 0x00, 0x00,                                                 // MaxBusNumber 16
            0x00, 0x00, 0x00, 0x00,                                                 // Reserved
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // rest of the union
        };
        EXPECT_EQ(Bytes(result), expected);
        FreeInformation(result);
    }

    TEST_F(ChildPnpTest, BusInformationIsTheSameOnEveryQuery)
    {
        std::vector<unsigned char> first;
        for (int round = 0; round < 2; ++round) {
            sim::Result result = Pnp().SendPnp(ChildDevice(), IRP_MN_QUERY_BUS_INFORMATION);
            ASSERT_EQ(result.status, STATUS_SUCCESS);
            std::vector<unsigned char> bytes = Bytes(result);
            ASSERT_EQ(bytes.size(), 24u);
            // The bus type GUID, then legacy bus type Internal and bus number 0.
            EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 16),
                (std::vector<unsigned char> {
                    0x1E, 0x4C, 0x1D, 0x6A, 0x5F, 0x3B, 0x8C, 0x4E, 0x9A, 0x47, 0x51, 0xB2, 0xC0, 0xD8, 0xE3, 0xF6 }));
            EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 16, bytes.end()), std::vector<unsigned char>(8, 0));
            if (round == 0) {
                first = bytes;
            } else {
                EXPECT_EQ(bytes, first);
            }
            FreeInformation(result);
        }
    }

    TEST_F(ChildPnpTest, QueriesWithoutPoolFail)
    {
        struct Query {
            UCHAR minor;
            std::function<void(IO_STACK_LOCATION&)> setup;
        };
        std::vector<Query> queries = {
            { IRP_MN_QUERY_RESOURCES, {} },
            { IRP_MN_QUERY_RESOURCE_REQUIREMENTS, {} },
            { IRP_MN_QUERY_BUS_INFORMATION, {} },
            { IRP_MN_QUERY_DEVICE_TEXT, [](IO_STACK_LOCATION& s) { s.Parameters.QueryDeviceText.DeviceTextType = DeviceTextDescription; } },
            { IRP_MN_QUERY_DEVICE_RELATIONS, [](IO_STACK_LOCATION& s) { s.Parameters.QueryDeviceRelations.Type = TargetDeviceRelation; } },
        };
        for (BUS_QUERY_ID_TYPE type : { BusQueryDeviceID, BusQueryHardwareIDs, BusQueryCompatibleIDs, BusQueryInstanceID })
            queries.push_back({ IRP_MN_QUERY_ID, [type](IO_STACK_LOCATION& s) { s.Parameters.QueryId.IdType = type; } });
        for (const Query& query : queries) {
            sim::FailAllocation(0);
            sim::Result result = Pnp().SendPnp(ChildDevice(), query.minor, query.setup);
            EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES) << int(query.minor);
            EXPECT_EQ(result.information, 0u);
        }
        sim::FailAllocation(-1);
    }

    TEST_F(ChildPnpTest, TargetDeviceRelationIsTheChildWithAReference)
    {
        LONG references = ChildDevice()->ReferenceCount;
        sim::Result result = Pnp().QueryRelations(ChildDevice(), TargetDeviceRelation);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        auto relations = reinterpret_cast<PDEVICE_RELATIONS>(result.information);
        ASSERT_EQ(relations->Count, 1u);
        EXPECT_EQ(relations->Objects[0], ChildDevice());
        EXPECT_EQ(ChildDevice()->ReferenceCount, references + 1);
        ObfDereferenceObject(relations->Objects[0]);
        ExFreePool(relations);

        for (DEVICE_RELATION_TYPE type : { BusRelations, RemovalRelations, EjectionRelations }) {
            result = Pnp().QueryRelations(ChildDevice(), type);
            EXPECT_EQ(result.status, STATUS_NOT_SUPPORTED);
            EXPECT_EQ(result.information, 0u);
        }
    }

    // Capabilities: the parent's device states mapped, the flags set and
    // cleared, the rest fixed.
    class CapabilitiesTest : public ChildPnpTest {
    protected:
        sim::Result Query(DEVICE_CAPABILITIES& capabilities, PDEVICE_OBJECT child = nullptr)
        {
            return Pnp().SendPnp(child ? child : ChildDevice(), IRP_MN_QUERY_CAPABILITIES,
                [&](IO_STACK_LOCATION& stack) { stack.Parameters.DeviceCapabilities.Capabilities = &capabilities; });
        }
        DEVICE_CAPABILITIES Fresh(ULONG flags)
        {
            DEVICE_CAPABILITIES capabilities;
            memset(&capabilities, 0xEE, sizeof(capabilities));
            capabilities.Size = sizeof(capabilities);
            capabilities.Version = 1;
            memcpy(reinterpret_cast<unsigned char*>(&capabilities) + 4, &flags, 4);
            return capabilities;
        }
        static ULONG Flags(const DEVICE_CAPABILITIES& capabilities)
        {
            ULONG flags;
            memcpy(&flags, reinterpret_cast<const unsigned char*>(&capabilities) + 4, 4);
            return flags;
        }
    };

    TEST_F(CapabilitiesTest, FlagsAreSetAndClearedBitForBit)
    {
        static_assert(sizeof(DEVICE_CAPABILITIES) == 64, "DEVICE_CAPABILITIES is 64 bytes");
        // Cleared: DeviceD1 (bit 0), DeviceD2 (1), EjectSupported (3),
        // Removable (4), WakeFromD0-D3 (10-13), HardwareDisabled (14). Set:
        // UniqueID (6), SilentInstall (7), SurpriseRemovalOK (9).
        struct FlagCase {
            ULONG sent, returned;
        };
        for (FlagCase c :
            { FlagCase { 0xFFFFFFFFu, 0xFFFF83E4u }, FlagCase { 0x00000000u, 0x000002C0u }, FlagCase { 0x00000124u, 0x000003E4u } }) {
            DEVICE_CAPABILITIES capabilities = Fresh(c.sent);
            ASSERT_EQ(Query(capabilities).status, STATUS_SUCCESS);
            EXPECT_EQ(Flags(capabilities), c.returned) << std::hex << c.sent;
            EXPECT_EQ(capabilities.SystemWake, PowerSystemUnspecified);
            EXPECT_EQ(capabilities.DeviceWake, PowerDeviceUnspecified);
            EXPECT_EQ(capabilities.D1Latency, 0u);
            EXPECT_EQ(capabilities.D2Latency, 0u);
            EXPECT_EQ(capabilities.D3Latency, 0u);
            EXPECT_EQ(capabilities.Address, 0u);
            EXPECT_EQ(capabilities.UINumber, 0u);
            EXPECT_EQ(capabilities.Size, 64);
            EXPECT_EQ(capabilities.Version, 1);
        }
    }

    struct MappingCase {
        std::vector<DEVICE_POWER_STATE> parent, child;
    };

    class CapabilityMapping : public CapabilitiesTest, public ::testing::WithParamInterface<MappingCase> { };

    TEST_P(CapabilityMapping, DeviceStatesFollowTheParent)
    {
        std::copy(GetParam().parent.begin(), GetParam().parent.end(), Pnp().parentDeviceState);
        DEVICE_CAPABILITIES capabilities = Fresh(0);
        ASSERT_EQ(Query(capabilities).status, STATUS_SUCCESS);
        EXPECT_EQ(std::vector<DEVICE_POWER_STATE>(capabilities.DeviceState, capabilities.DeviceState + 7), GetParam().child);
    }

    constexpr DEVICE_POWER_STATE U0 = PowerDeviceUnspecified, D0 = PowerDeviceD0, D1 = PowerDeviceD1, D2 = PowerDeviceD2,
                                 D3 = PowerDeviceD3;

    // Unspecified, working, S1, S2, S3, hibernate, shutdown.
    INSTANTIATE_TEST_SUITE_P(Parents, CapabilityMapping,
        ::testing::Values(MappingCase { { U0, D0, D1, D2, D3, D3, D3 }, { U0, D0, D3, D3, D3, D3, D3 } },
            // S3 at D2 becomes D3; S1 at D0 stays D0.
            MappingCase { { U0, D1, D0, D2, D2, D1, D2 }, { U0, D0, D0, D3, D3, D1, D2 } },
            MappingCase { { D3, U0, U0, U0, U0, U0, U0 }, { D3, D0, D3, D3, D3, U0, U0 } },
            MappingCase { { U0, D0, D0, D0, D0, D0, D0 }, { U0, D0, D0, D0, D0, D0, D0 } }));

    TEST_F(CapabilitiesTest, VersionAndSizeAreChecked)
    {
        EXPECT_EQ(static_cast<ULONG>(STATUS_UNSUCCESSFUL), 0xC0000001u);
        struct Header {
            USHORT size, version;
        };
        for (Header h : { Header { 64, 2 }, Header { 64, 0 }, Header { 63, 1 }, Header { 0, 1 } }) {
            DEVICE_CAPABILITIES capabilities = Fresh(0);
            capabilities.Size = h.size;
            capabilities.Version = h.version;
            EXPECT_EQ(Query(capabilities).status, STATUS_UNSUCCESSFUL) << h.size << "/" << h.version;
            EXPECT_EQ(Flags(capabilities), 0u); // untouched
        }
        // A larger structure of version 1 is accepted.
        std::vector<unsigned char> larger(80, 0);
        auto capabilities = reinterpret_cast<PDEVICE_CAPABILITIES>(larger.data());
        capabilities->Size = 80;
        capabilities->Version = 1;
        EXPECT_EQ(Query(*capabilities).status, STATUS_SUCCESS);
    }

    TEST_F(CapabilitiesTest, AsksTheTopOfTheParentStack)
    {
        // The request goes to the top of the stack the FDO sits on, which passes
        // it down to the root bus; with IoGetAttachedDeviceReference present,
        // that routine finds the top.
        size_t seen = Pnp().rootPnpSeen.size();
        DEVICE_CAPABILITIES capabilities = Fresh(0);
        ASSERT_EQ(Query(capabilities).status, STATUS_SUCCESS);
        EXPECT_EQ(Pnp().rootPnpSeen.size(), seen + 1);
        EXPECT_EQ(Pnp().rootPnpSeen.back(), IRP_MN_QUERY_CAPABILITIES);
        EXPECT_EQ(sim::AttachedDeviceReferenceCalls(), 1);
    }

    TEST_F(CapabilitiesTest, WorksWithoutIoGetAttachedDeviceReference)
    {
        Pnp().Remove();
        pnp_.reset();
        UseKernel("no-attached-reference");
        LoadAndAdd();
        DEVICE_CAPABILITIES capabilities = Fresh(0);
        ASSERT_EQ(Query(capabilities).status, STATUS_SUCCESS);
        EXPECT_EQ(capabilities.DeviceState[PowerSystemWorking], PowerDeviceD0);
        EXPECT_EQ(sim::AttachedDeviceReferenceCalls(), 0);
    }

    TEST_F(CapabilitiesTest, ParentQueryFailures)
    {
        ASSERT_EQ(Pnp().Start(), STATUS_SUCCESS);
        PDEVICE_OBJECT child = ChildDevice();
        // No request can be built.
        DEVICE_CAPABILITIES capabilities = Fresh(0);
        sim::FailAllocation(0);
        EXPECT_EQ(Query(capabilities).status, STATUS_INSUFFICIENT_RESOURCES);
        capabilities = Fresh(0);
        ASSERT_EQ(Pnp().SendPnp(ChildDevice(), IRP_MN_SURPRISE_REMOVAL).status, STATUS_SUCCESS);
        ASSERT_EQ(Pnp().SendPnp(FdoDevice(), IRP_MN_SURPRISE_REMOVAL).status, STATUS_SUCCESS);
        // Once the bus let the child go it has no parent to ask.
        EXPECT_EQ(Query(capabilities, child).status, STATUS_NO_SUCH_DEVICE);
        Pnp().SurpriseRemove();
    }

} // namespace
} // namespace drivertest
