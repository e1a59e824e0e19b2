/*
 * Checks that the modifier-key texts of class TMod are in the global text registry in a fixed
 * order, each with empty text. It also checks that a lookup by "TMod::" plus id returns the static
 * object itself.
 */
#include "Kestos/text/ModifierKeyTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Expected ids in registration order: the Mac info texts, then the three Ax symbol texts, then the
// Pc info texts. Order matters because the whole vector is compared.
const char* const kIds[] = {
    "sInfoTextShiftMac",
    "sInfoTextOptionMac",
    "sInfoTextCommandMac",
    "sInfoTextSelectionMac",
    "sInfoTextViewPanMac",
    "sInfoTextCopyMac",
    "sInfoTextSpecialMac",
    "sInfoTextTimeSelectionMac",
    "sInfoTextSlideClipContentMac",
    "sInfoTextContextMenuMac",
    "sAxCommandSymbolMac",
    "sAxOptionSymbolMac",
    "sAxShiftSymbolMac",
    "sInfoTextShiftPc",
    "sInfoTextOptionPc",
    "sInfoTextCommandPc",
    "sInfoTextSelectionPc",
    "sInfoTextViewPanPc",
    "sInfoTextCopyPc",
    "sInfoTextSpecialPc",
    "sInfoTextTimeSelectionPc",
    "sInfoTextSlideClipContentPc",
    "sInfoTextContextMenuPc",
};

TEST(ModifierKeyTextsTest, AllRegisteredInOrderWithEmptyTexts) {
  // Names the first one, so that the texts are linked in.
  ASSERT_EQ(TMod::sInfoTextShiftMac.GetTextId(), "sInfoTextShiftMac");

  std::vector<std::string> registered;
  // Filters the registry by class name, so texts that other classes register in the same binary do
  // not disturb the comparison.
  for (const TLocalizedText* text : SGetRegisteredTexts())
    if (text->GetClassName() == "TMod")
      registered.push_back(text->GetTextId().ToUtf8String());
  EXPECT_EQ(registered, std::vector<std::string>(std::begin(kIds), std::end(kIds)));

  for (const char* id : kIds) {
    // The lookup key is the class name, "::" and the id.
    const TLocalizedText* text = SFindRegisteredText(TString("TMod::") + id);
    ASSERT_NE(text, nullptr) << id;
    EXPECT_EQ(text->GetText(), "") << id;
  }
  // Compares addresses, so the registry must hold the static objects themselves; these two are the
  // last Mac entry and the last entry overall.
  EXPECT_EQ(SFindRegisteredText(TString("TMod::sAxShiftSymbolMac")), &TMod::sAxShiftSymbolMac);
  EXPECT_EQ(SFindRegisteredText(TString("TMod::sInfoTextContextMenuPc")),
            &TMod::sInfoTextContextMenuPc);
}

} // namespace
