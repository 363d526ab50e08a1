// The host's address book: 32-bit tokens for 64-bit buffer addresses.
//
// Tokens are slot numbers plus one; a slot is free again once its token is
// withdrawn. The book is fixed in size (no heap), which bounds how many
// requests naming a buffer can be under way at once across all threads.
#include <mutex>

#include "quelvix_platform.h"

namespace {

std::mutex bookLock;
void* book[ADDRESS_BOOK_SLOTS];

}  // namespace

bool PlatformPublishData(void* data, DWORD, DWORD* token) {
    *token = 0;
    if (data == nullptr) return true;
    std::lock_guard<std::mutex> guard(bookLock);
    for (DWORD slot = 0; slot < ADDRESS_BOOK_SLOTS; ++slot) {
        if (book[slot] == nullptr) {
            book[slot] = data;
            *token = slot + 1;
            return true;
        }
    }
    return false;
}

void PlatformWithdrawData(DWORD token, void*, DWORD) {
    if (token == 0 || token > ADDRESS_BOOK_SLOTS) return;
    std::lock_guard<std::mutex> guard(bookLock);
    book[token - 1] = nullptr;
}

void* PlatformResolveAddress(DWORD token) {
    if (token == 0 || token > ADDRESS_BOOK_SLOTS) return nullptr;
    std::lock_guard<std::mutex> guard(bookLock);
    return book[token - 1];
}
