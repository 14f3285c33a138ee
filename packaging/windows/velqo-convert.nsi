; The Windows installer of velqo-convert: a 64-bit Unicode NSIS script, built on Linux by
; packaging/windows/make-packages.cmake (which generates the file lists it includes):
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DINSTALL_LIST=...
;            -DUNINSTALL_LIST=... -DPAYLOAD_KB=... -DICON=... -DLICENSE_FILE=...
;            -DPUBLISHER_URL=... -DOUTFILE=... velqo-convert.nsi
;
; For all users: into Program Files, shortcuts in the common Start menu (and, as an
; option, on the public desktop), the uninstaller registered under HKLM. Installing
; over an earlier installation first runs that installation's own uninstaller, which
; knows the files it wrote, so nothing the new version no longer ships is left behind.
; The uninstaller removes exactly the files of its list and folders that are then
; empty: a folder the user chose may hold files of their own.

!ifndef VERSION | INSTALL_LIST | UNINSTALL_LIST | PAYLOAD_KB | ICON | LICENSE_FILE | PUBLISHER_URL | OUTFILE
  !error "make-packages.cmake passes VERSION, INSTALL_LIST, UNINSTALL_LIST, PAYLOAD_KB, ICON, LICENSE_FILE, PUBLISHER_URL and OUTFILE"
!endif

Unicode true
Target amd64-unicode          ; the program is 64-bit; so is this installer, no WOW64 views
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma
SetDateSave off               ; no file times in the payload: the same files, the same bytes
RequestExecutionLevel admin

!define PRODUCT_NAME "Velqo音视频格式转换工具"
!define PUBLISHER "Velqo"
!define PROGRAM_EXE "velqo-convert.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\velqo-convert"
!define SHORTCUT_NAME "${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velqo Convert"
; An earlier installation's folder is proposed again, so an update lands where it was.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT_NAME} ${VERSION} 安装程序"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 Velqo, MIT License"

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: NSIS falls back to the first language when the system's is not among
; them. Chinese systems of every region get the Chinese pages (see PickLanguage).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString SECTION_PROGRAM ${LANG_ENGLISH} "${PRODUCT_NAME} (required)"
LangString SECTION_PROGRAM ${LANG_SIMPCHINESE} "${PRODUCT_NAME}（必需）"
LangString SECTION_DESKTOP ${LANG_ENGLISH} "Desktop shortcut"
LangString SECTION_DESKTOP ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString NEEDS_64BIT ${LANG_ENGLISH} "${PRODUCT_NAME} needs 64-bit Windows."
LangString NEEDS_64BIT ${LANG_SIMPCHINESE} "${PRODUCT_NAME} 需要 64 位 Windows。"
LangString NEEDS_ADMIN ${LANG_ENGLISH} "Installing ${PRODUCT_NAME} for all users needs administrator rights."
LangString NEEDS_ADMIN ${LANG_SIMPCHINESE} "为所有用户安装 ${PRODUCT_NAME} 需要管理员权限。"

; The pages' language follows the user's Windows display language: Chinese (any
; region; the program itself is Simplified Chinese) or else English.
!macro PickLanguage
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $0 $0 & 0x3FF   ; the primary language
  ${If} $0 = 0x04       ; LANG_CHINESE
    StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
!macroend

Function .onInit
  !insertmacro PickLanguage
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "$(NEEDS_64BIT)" /SD IDOK
    Abort
  ${EndIf}
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP|MB_OK "$(NEEDS_ADMIN)" /SD IDOK
    Abort
  ${EndIf}
  SetShellVarContext all
FunctionEnd

Function un.onInit
  !insertmacro PickLanguage
  SetShellVarContext all
FunctionEnd

; An earlier installation (any version) is removed by its own uninstaller, run in place
; (_?=) so that it finishes before the new files are written.
Function RemovePreviousInstallation
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\${UNINSTALLER}"
    Return
  ${EndIf}
  DetailPrint "$0\${UNINSTALLER} /S"
  ExecWait '"$0\${UNINSTALLER}" /S _?=$0'
  ; Run in place, an uninstaller cannot delete itself.
  Delete "$0\${UNINSTALLER}"
  RMDir "$0"
FunctionEnd

Section "$(SECTION_PROGRAM)" SectionProgram
  SectionIn RO
  Call RemovePreviousInstallation

  !include "${INSTALL_LIST}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT_NAME}" "$INSTDIR\${PROGRAM_EXE}" "" \
    "$INSTDIR\${PROGRAM_EXE}" 0

  ; EstimatedSize is in KiB: the payload's, counted when the installer was built, and
  ; the uninstaller's.
  FileOpen $0 "$INSTDIR\${UNINSTALLER}" r
  FileSeek $0 0 END $1
  FileClose $0
  IntOp $1 $1 + 1023
  IntOp $1 $1 / 1024
  IntOp $1 $1 + ${PAYLOAD_KB}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${PUBLISHER_URL}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "$(SECTION_DESKTOP)" SectionDesktop
  CreateShortcut "$DESKTOP\${SHORTCUT_NAME}" "$INSTDIR\${PROGRAM_EXE}" "" \
    "$INSTDIR\${PROGRAM_EXE}" 0
SectionEnd

Section "Uninstall"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${SHORTCUT_NAME}"
  Delete "$DESKTOP\${SHORTCUT_NAME}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
