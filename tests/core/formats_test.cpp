/*
 * Checks that is_audio_format holds exactly for output_formats entries from index six on, and is
 * case-sensitive.
 */
#include "convert/formats.h"

#include <gtest/gtest.h>

namespace velqo {
namespace {

TEST(Formats, AudioFormatsAreTheLastSixOfTheMenu) {
    for (size_t i = 0; i < output_formats.size(); ++i) {
        EXPECT_EQ(is_audio_format(output_formats[i]), i >= 6) << output_formats[i];
    }
    EXPECT_FALSE(is_audio_format("MP3"));
}

}  // namespace
}  // namespace velqo
