// The host's address book: every request that names a buffer by token gives
// its token back once it has ended, however many requests one process makes.
#include <vector>

#include "tests/host/core_fixture.h"

namespace {

class AddressBook : public CoreTest {};

TEST_F(AddressBook, EveryVendorRequestGivesItsTokenBack) {
    qvsim::Plug("\\\\?\\usb#vid_04b4&pid_1004#book#{77f49320}");
    ASSERT_EQ(Init().ids, (std::vector<int32_t>{0}));
    // More requests than the book has slots: a token kept by any of them
    // would leave the later ones without a data address.
    uint8_t answer = 0;
    for (DWORD request = 0; request < ADDRESS_BOOK_SLOTS + 100; ++request) {
        ASSERT_EQ(request % 2 == 0 ? Multi_Vender_ScanOrPrint(0, 1, 2) : Multi_Vender_Read(0, &answer), 0) << request;
    }
    ASSERT_EQ(Multi_Vender_FlushBuffer(0, 1), 0);

    // The book is empty again: every slot can be taken, and no more.
    std::vector<uint8_t> buffers(ADDRESS_BOOK_SLOTS + 1);
    std::vector<DWORD> tokens;
    for (DWORD slot = 0; slot < ADDRESS_BOOK_SLOTS; ++slot) {
        DWORD token = 0;
        ASSERT_TRUE(PlatformPublishData(&buffers[slot], 1, &token)) << slot;
        ASSERT_NE(token, 0u) << slot;
        tokens.push_back(token);
    }
    DWORD none = 7;
    EXPECT_FALSE(PlatformPublishData(&buffers[ADDRESS_BOOK_SLOTS], 1, &none));

    // A full book sends nothing: the vendor request fails before the driver.
    const size_t blocks = qvsim::VendorBlocks().size();
    EXPECT_EQ(Multi_Vender_ScanOrPrint(0, 1, 2), -1);
    EXPECT_EQ(Multi_Vender_Read(0, &answer), -1);
    EXPECT_EQ(qvsim::VendorBlocks().size(), blocks);
    for (DWORD token : tokens) PlatformWithdrawData(token, nullptr, 0);
}

}  // namespace
