/*
 * Defines TMod's static localized texts. Each one is built from the class key "TMod" and a lookup
 * key spelled like the member it initialises, and nothing but care keeps that key in step with the
 * member name. The modifier-key info texts come in a Mac set and a parallel Pc set. The three
 * accessibility symbol texts exist only in a Mac form.
 */
#include "Kestos/text/ModifierKeyTexts.h"

// Defined in this order so that they register in it.
const TLocalizedText TMod::sInfoTextShiftMac("TMod", "sInfoTextShiftMac");
const TLocalizedText TMod::sInfoTextOptionMac("TMod", "sInfoTextOptionMac");
const TLocalizedText TMod::sInfoTextCommandMac("TMod", "sInfoTextCommandMac");
const TLocalizedText TMod::sInfoTextSelectionMac("TMod", "sInfoTextSelectionMac");
const TLocalizedText TMod::sInfoTextViewPanMac("TMod", "sInfoTextViewPanMac");
const TLocalizedText TMod::sInfoTextCopyMac("TMod", "sInfoTextCopyMac");
const TLocalizedText TMod::sInfoTextSpecialMac("TMod", "sInfoTextSpecialMac");
const TLocalizedText TMod::sInfoTextTimeSelectionMac("TMod", "sInfoTextTimeSelectionMac");
const TLocalizedText TMod::sInfoTextSlideClipContentMac("TMod", "sInfoTextSlideClipContentMac");
const TLocalizedText TMod::sInfoTextContextMenuMac("TMod", "sInfoTextContextMenuMac");
const TLocalizedText TMod::sAxCommandSymbolMac("TMod", "sAxCommandSymbolMac");
const TLocalizedText TMod::sAxOptionSymbolMac("TMod", "sAxOptionSymbolMac");
const TLocalizedText TMod::sAxShiftSymbolMac("TMod", "sAxShiftSymbolMac");
// The Pc set repeats the ten Mac info texts above in the same order, so each Mac info entry has a
// Pc counterpart with the same stem.
const TLocalizedText TMod::sInfoTextShiftPc("TMod", "sInfoTextShiftPc");
const TLocalizedText TMod::sInfoTextOptionPc("TMod", "sInfoTextOptionPc");
const TLocalizedText TMod::sInfoTextCommandPc("TMod", "sInfoTextCommandPc");
const TLocalizedText TMod::sInfoTextSelectionPc("TMod", "sInfoTextSelectionPc");
const TLocalizedText TMod::sInfoTextViewPanPc("TMod", "sInfoTextViewPanPc");
const TLocalizedText TMod::sInfoTextCopyPc("TMod", "sInfoTextCopyPc");
const TLocalizedText TMod::sInfoTextSpecialPc("TMod", "sInfoTextSpecialPc");
const TLocalizedText TMod::sInfoTextTimeSelectionPc("TMod", "sInfoTextTimeSelectionPc");
const TLocalizedText TMod::sInfoTextSlideClipContentPc("TMod", "sInfoTextSlideClipContentPc");
const TLocalizedText TMod::sInfoTextContextMenuPc("TMod", "sInfoTextContextMenuPc");
