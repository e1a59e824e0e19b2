/*
 * Decides whether an option name is known, and shows a message box for each entry of the loaded
 * option set that is unknown or given again later. IsKnownOption accepts three kinds of name:
 * names starting with an underscore, names in kKnownOptions compared without case, and names that
 * begin with an entry of kKnownPrefixes. ReportBadOptions walks a copy of the first option set. It
 * tests each entry with IsKnownOption and, for known names only, with IsRepeatedLater. The set is
 * filled by LOptionsHelper::LoadOptions, so the report only finds entries once loading has run.
 */
#include "Kestos/diagnostics/OptionsHelper.h"

#include "Kestos/errors/ExceptionReport.h"
#include "Kestos/text/CLocale.h"
#include "Kestos/text/LocalizedText.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <strings.h>

namespace {

// The names that the program and its host read. Only the report looks here;
// an option outside the table is still stored and found.
constexpr const char* kKnownOptions[] = {
    "AcceptanceTestsPort",
    "AcceptanceTestsRun",
    "AcceptanceTestsIgnoreAssertions",
    "AnimatedScrollBarAlphaDelta",
    "AnimatedScrollBarVisibleTime",
    "AllowCreateClipInNewTrack",
    "AllowDirectShowForM4aDecoding",
    "AlwaysDelayZolForVeskMappings",
    "AsioNoClockSource",
    "AsioNoSampleRateCheck",
    "AsioNoSetSampleRate",
    "AsioSupportProcessNow",
    "AsioDisableMultiClient",
    "AudioMemorySize",
    "AudioQuantizeFixedWarpMarker",
    "AudioUnitShiftMIDINoteParameterLegacyBehavior",
    "AutoAdjustMacroMappingRange",
    "AutoPlay",
    "AutoReload",
    "AutoShowPythonShellOnError",
    "AutoQuit",
    "BatchMode",
    "BuiltinLessons",
    "CheckNoCyclicReferencesInPython",
    "CheckLoadableViews",
    "CheckInfoTextSpace",
    "ClipFireWillContinueSong",
    "ComplexV2",
    "ControlSurfaceDisplayUpdateRate",
    "DatabaseDirectory",
    "DebugKeys",
    "DecodeDirectShowMediaFiles",
    "DefaultsBaseFolder",
    "DevicesInheritTrackColor",
    "DevicesLegacyVesk4",
    "DevicesLegacyVesk5",
    "DevicesLegacyVesk6",
    "DisableAppleSiliconBurstWorkaround",
    "DisableAutoBugReporting",
    "DisableBackgroundPluginScanner",
    "DisableFileRefMapping",
    "DisableGraphicsHardwareAcceleration",
    "DisableZ4VRoutingCompensation",
    "DisableAccessibility",
    "DisableHotKeyLatching",
    "DocumentStreamType",
    "DontAskForAdminRights",
    "DontCombineAPCs",
    "DontKeepMemoryHot",
    "DontLoadZolForVeskAtStartup",
    "DontRetriggerSessionClips",
    "DontShowVorlFirmwareUpdates",
    "DontStoreCompoundPaths",
    "DragAndHoverSafeDistance",
    "DrawRandomBackground",
    "DriftCorrectionThrottle",
    "DriveEngineTiming",
    "DrumPadSelectionDelay",
    "DrumKivetAltColoring",
    "DumpUsfLibOutput",
    "EditorNoteResizeSnapsOnGridOnly",
    "EditorResnapRangeFactor",
    "EditorResnapTimeoutOnMouseUp",
    "EditorDontSnapOnMarkers",
    "EditorSnapOnOtherNotes",
    "EditorSnapTimeout",
    "EditorMagneticWidth",
    "EnableQuorvanLibraryPackCreation",
    "EnableArmOnSelection",
    "EnableGraphicsHardwareAccelerationAtLowResolution",
    "EnableHotSwapOnSelection",
    "EnableProfileLog",
    "EnableRenderInPlace",
    "EnableUploadToSoundCloud",
    "EventRecorder",
    "EventRecorderTempDir",
    "FileOpenLimit",
    "FixImportLoops",
    "ForceCrashWithAccessViolation",
    "Halion3BugWorkaround",
    "HotKeyForBrowser",
    "HotKeyForKitPad",
    "HotKeyForCaptureAndInsertScene",
    "HotKeyLatchTimeInMs",
    "HotSwapDelayInMs",
    "IgnoreTemplateSet",
    "IndexerPriority",
    "KeepUnresolvedRelativeRoutings",
    "Language",
    "LayoutCheckFrequency",
    "LegacyMultiSampleImport",
    "IntegratedWindowsMenuBar",
    "LoadAllLanguageFiles",
    "LogFolderConfigErrors",
    "LogFilesDir",
    "LogRemoteScriptCapabilityInfo",
    "LogPseudoMidiOutDataSizeSent",
    "LogTimeConversionVariation",
    "LoopJumpContinuationActivationWindowSizeMs",
    "LoopJumpContinuationWindowSizeMs",
    "Vesk9AutomationCurves",
    "MacOSImproveIdlePerformance",
    "MaxAudioThreads",
    "MaxChainViewsToCache",
    "MaxUiFrameRateHz",
    "MemoryBasedUndo",
    "MemoryLeaksFile",
    "MeterDefaultHoldTime",
    "MeterDefaultFallbackRate",
    "MeterUpdateRate",
    "MidiEventThinning",
    "MidiJitterLogging",
    "MidiCaptureWriteJson",
    "MidiTempoFollower",
    "MidiClockFollower",
    "MidiEditorDefaultSnapMode",
    "MidiRemoteScriptsFolder",
    "NoAudioUnitLogic6Emulation",
    "NoAutoArming",
    "NoCheckCertificate",
    "NoCrashLogging",
    "NoMidiFromReWire",
    "NoMidiEventFiltering",
    "NoMidiServer",
    "NoRestoreDocumentDialog",
    "NoSCurves",
    "NoHighlightOnSolo",
    "NoSubpixelText",
    "NoTextLayer",
    "NoVstGesturesRequired",
    "NumberOfBugReportsToKeep",
    "NumberOfCrashLogsInBugReport",
    "OutputBufferSize",
    "OverrideProtectionActivationWindowMs",
    "OverrideProtectionWindowMs",
    "PhaseNudgeTempo",
    "PluginBufferSize",
    "Pre9.2LatencyBehavior",
    LOptionsHelper::kLegacyAudioThreadPriority,
    "PreviewAlwaysSyncedToSong",
    "Vorl2UseLegacyScript",
    "PythonLogLevel",
    "PythonLogFilters",
    "RecordClipPrimeRate",
    "ReCreateHistory",
    "RefreshLessonView",
    "RemoveFolderWithSingleClick",
    "ResendLastCCWhenRecordingClip",
    "RestrictAudioCalculationToPerformanceCores",
    "ReWireChannels",
    "ReWireLogic",
    "ReWireDeviceModeMaxAudioThreads",
    "ReWireSonar",
    "SampleTimeOverflowScale",
    "AdditionalLatencyForPlaythrough",
    "SafetyAreaAroundMarkers",
    "SelectNoAudioAsDefault",
    "SendSPPInArrangerLoops",
    "SetAssertMode",
    "ShowBackToArrangementOnMainTrack",
    "SharedMemStoragePath",
    "ShowChunkLoadTime",
    "ShowDeviceSlots",
    "ShowLatencies",
    "ShowFullVersionInTitle",
    "SkipMissingSchemaWarning",
    "StackTraces",
    "StrictSoundfileSpecification",
    "SupportSavingQvnDocuments",
    "SuppressCheckSynchronousInvariant",
    "SuppressStartUpMessages",
    "TempoFineControlRange",
    "TextColorContrastThreshold",
    "TextLayerActiveAtHiDpi",
    "Trace",
    "TraceLog",
    "TrackFadeTime",
    "UnitTestsAssertOnFailure",
    "UnitTestsDontCleanup",
    "UnitTestsFilter",
    "UnitTestsLetDummyTestPass",
    "UnitTestsReportFormat",
    "UnitTestsRun",
    "UnitTestsRunDefaultOff",
    "UnitTestsRunBulkTransferServiceTests",
    "UnitTestsQuitAfter",
    "UnitTestsStartAt",
    "UnitTestsTraces",
    "UpdateTest",
    "UseDebugPrefs",
    "UseDirectShowVideo",
    "UseFileSystemCacheForReading",
    "UseFileSystemCacheForWriting",
    "UseOwnGeneratedMidiTimeStamps",
    "Vst3UnloadModules",
    "WipeoutProtectionActivationWindowSizeMs",
    "WipeoutProtectionAccidentWindowSizeMs",
    "WipeoutProtectionDecisionWindowSizeMs",
    "WriteLanguageCommentFile",
    "XmlGzipCompression",
    "AutomationRecordAndDrawSteps",
    "RealTimeThreadProcessorMask",
    "PeakMeterDefaultFallbackRateDbPerSec",
    "RmsMeterDefaultFallbackRateDbPerSec",
};

// Names that begin with one of these, compared without case, count as known. Because of this,
// options such as log.level and log.ToStdout, which the log set-up reads, need no row of their
// own.
constexpr const char* kKnownPrefixes[] = {"log."};

// Texts of the text log's class.
const TLocalizedText sErrorUnknownOption(
    "ALog", "sErrorUnknownOption",
    u"The options file [Options.txt] contains an unknown option \u2018-$1\u2019 which will be "
    u"ignored.");
// ReportBadOptions passes the option's name as the one argument of both texts. The parser stores
// that name without its leading dash and without any value after '='.
const TLocalizedText sErrorDuplicateOption(
    "ALog", "sErrorDuplicateOption",
    u"The options file [Options.txt] contains an option \u2018-$1\u2019 more than once. Only the "
    u"last instance will have any effect.");

// The position of the first case-insensitive occurrence of \p pattern in
// \p text, or -1.
int SFindNoCase(const char* text, const char* pattern) {
  // Tries each start position in turn, and a compare stops where the text ends, so a match never
  // runs past the string. Example: SFindNoCase("xLOG.a", "log.") gives 1. An empty pattern matches
  // at 0.
  const std::size_t patternLength = std::strlen(pattern);
  for (const char* at = text; *at; ++at) {
    if (strncasecmp_l(at, pattern, patternLength, SCLocale()) == 0)
      return static_cast<int>(at - text);
  }
  // Reached when no position matched or the text is empty. The empty-pattern case keeps the answer
  // 0 even for an empty text.
  return patternLength == 0 ? 0 : -1;
}

// True when any entry after index has the same name, ignoring case; the entry at index itself is
// never counted. Example: for the names A, a, A this gives true for 0 and 1 and false for 2.
bool IsRepeatedLater(const LOptionsHelper::TOptionSet& options, std::size_t index) {
  const char* name = options[index].mName.c_str();
  return std::any_of(options.begin() + static_cast<std::ptrdiff_t>(index) + 1, options.end(),
                     [name](const LOptionsHelper::TOption& o) {
                       return SCompareNoCaseC(o.mName.c_str(), name) == 0;
                     });
}

} // namespace

bool LOptionsHelper::IsKnownOption(const char* name) {
  if (!name)
    return false;
  // A leading underscore makes any name known, with no table look-up.
  if (name[0] == '_')
    return true;
  // A linear scan of the whole table, without case, so "autoplay" matches "AutoPlay".
  const auto same = [name](const char* known) { return SCompareNoCaseC(name, known) == 0; };
  if (std::any_of(std::begin(kKnownOptions), std::end(kKnownOptions), same))
    return true;
  // Only a prefix at position 0 counts. "log.level" is known, but in "mylog.level" the prefix is
  // found at 2, so that name is not. An empty name fails every test.
  return std::any_of(std::begin(kKnownPrefixes), std::end(kKnownPrefixes),
                     [name](const char* prefix) { return SFindNoCase(name, prefix) == 0; });
}

// Works on a snapshot from CopyOptions, which is empty until the first set exists, so calling this
// before loading shows nothing. Each entry is judged on its own: an option given three times gives
// two duplicate messages, and an unknown option given twice gives two unknown messages and no
// duplicate one.
void LOptionsHelper::ReportBadOptions() {
  const TOptionSet options = CopyOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    const char* name = options[i].mName.c_str();
    // The unknown test comes first, so the duplicate test runs only for known names.
    if (!IsKnownOption(name))
      SShowMessageBox(sErrorUnknownOption, TString::FromUtf8(name));
    else if (IsRepeatedLater(options, i))
      SShowMessageBox(sErrorDuplicateOption, TString::FromUtf8(name));
  }
}
