// The registered texts that name the modifier keys and their uses on the two
// desktop platforms. They carry no default text; a translation table fills
// them.
//
// Thread-safety: built during static initialisation, only read afterwards.
#pragma once

#include "Kestos/text/LocalizedText.h"

class TMod {
public:
  TMod() = delete;

  static const TLocalizedText sInfoTextShiftMac;
  static const TLocalizedText sInfoTextOptionMac;
  static const TLocalizedText sInfoTextCommandMac;
  static const TLocalizedText sInfoTextSelectionMac;
  static const TLocalizedText sInfoTextViewPanMac;
  static const TLocalizedText sInfoTextCopyMac;
  static const TLocalizedText sInfoTextSpecialMac;
  static const TLocalizedText sInfoTextTimeSelectionMac;
  static const TLocalizedText sInfoTextSlideClipContentMac;
  static const TLocalizedText sInfoTextContextMenuMac;
  static const TLocalizedText sAxCommandSymbolMac;
  static const TLocalizedText sAxOptionSymbolMac;
  static const TLocalizedText sAxShiftSymbolMac;
  static const TLocalizedText sInfoTextShiftPc;
  static const TLocalizedText sInfoTextOptionPc;
  static const TLocalizedText sInfoTextCommandPc;
  static const TLocalizedText sInfoTextSelectionPc;
  static const TLocalizedText sInfoTextViewPanPc;
  static const TLocalizedText sInfoTextCopyPc;
  static const TLocalizedText sInfoTextSpecialPc;
  static const TLocalizedText sInfoTextTimeSelectionPc;
  static const TLocalizedText sInfoTextSlideClipContentPc;
  static const TLocalizedText sInfoTextContextMenuPc;
};
