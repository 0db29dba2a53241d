#include "shell/downloads.h"

#include <gtest/gtest.h>

namespace tevra::shell {
namespace {

TEST(PageDownloads, OnlyBlobsOfTheApplicationsOwnOriginAreDownloads) {
  EXPECT_TRUE(
      is_page_download_url("blob:app://tevra.localhost/5c1d0b7e-2f54-4a4e-9d0e-1f2a3b4c5d6e"));
  for (const char* uri : {
           "app://tevra.localhost/edit",                        // a page, not a blob
           "blob:null/5c1d0b7e",                                // a sandboxed frame's blob
           "blob:tvframe://localhost/5c1d0b7e",                 // a user document's blob
           "blob:app://tevra.localhost.evil.example/5c1d0b7e",  // another host
           "blob:app://tevra.localhost",                        // no blob behind it
           "blob:https://example.com/5c1d0b7e",
       }) {
    EXPECT_FALSE(is_page_download_url(uri)) << uri;
  }
}

}  // namespace
}  // namespace tevra::shell
