; The Windows installer of velqo-convert: a 64-bit Unicode NSIS script, built on Linux by
; packaging/windows/make-packages.cmake (which generates the file lists it includes):
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DINSTALL_LIST=...
;            -DUNINSTALL_LIST=... -DPAYLOAD_KB=... -DICON=... -DLICENSE_FILE=...
;            -DPUBLISHER_URL=... -DOUTFILE=... velqo-convert.nsi
;
; Two scopes, as the first page after the licence offers them (the scope page):
;   仅为我安装 (the default): into %LOCALAPPDATA%\Programs\Velqo Convert, shortcuts in the
;     user's own Start menu and on their desktop, the uninstaller registered under HKCU;
;     no administrator rights, so the installer's manifest asks for none (asInvoker);
;   为所有用户安装: into Program Files, the common Start menu and the public desktop,
;     registered under HKLM; without administrator rights the installer starts itself
;     again through the runas verb, which is when Windows asks for them.
; Silent: /S for the current user, /S /AllUsers for all users. The scope's registry root
; is SHCTX throughout (SetShellVarContext picks it along with the folders).
; Installing over an earlier installation of the same scope (an update) first runs that
; installation's own uninstaller, which knows the files it wrote, so nothing the new
; version no longer ships is left behind. An installation in the other scope is not
; doubled: one message box, and the installer ends (exit status 2).
; The uninstaller takes the scope whose key names its folder, and removes exactly the
; files of its list, folders that are then empty, its shortcuts and that key: a folder
; the user chose may hold files of their own.

!ifndef VERSION | INSTALL_LIST | UNINSTALL_LIST | PAYLOAD_KB | ICON | LICENSE_FILE | PUBLISHER_URL | OUTFILE
  !error "make-packages.cmake passes VERSION, INSTALL_LIST, UNINSTALL_LIST, PAYLOAD_KB, ICON, LICENSE_FILE, PUBLISHER_URL and OUTFILE"
!endif

Unicode true
Target amd64-unicode          ; the program is 64-bit; so is this installer, no WOW64 views
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma
RequestExecutionLevel user    ; for all users it asks through runas (RunElevated)

!define PRODUCT_NAME "Velqo音视频格式转换工具"
!define PUBLISHER "Velqo"
!define PROGRAM_EXE "velqo-convert.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\velqo-convert"
!define SHORTCUT_NAME "${PRODUCT_NAME}.lnk"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
; No InstallDir: $INSTDIR is empty in .onInit unless /D= gave a folder, and the scope
; decides the default (EnterScope).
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
!include FileFunc.nsh
!include nsDialogs.nsh

Var AllUsers      ; 1: for all users; 0: for the current user
Var ScopeFixed    ; 1: the command line chose the scope (/S, /AllUsers), so no scope page
Var Elevated      ; 1: started again by RunElevated, so the pages before are done
Var ChosenDir     ; the folder /D= gave, or ""
Var JustMeButton
Var AllUsersButton

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom ScopePage ScopePageLeave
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
LangString UNNEEDS_ADMIN ${LANG_ENGLISH} "Removing ${PRODUCT_NAME}, installed for all users, needs administrator rights."
LangString UNNEEDS_ADMIN ${LANG_SIMPCHINESE} "卸载为所有用户安装的 ${PRODUCT_NAME} 需要管理员权限。"
LangString SCOPE_TITLE ${LANG_ENGLISH} "Choose who can use it"
LangString SCOPE_TITLE ${LANG_SIMPCHINESE} "选择安装方式"
LangString SCOPE_SUBTITLE ${LANG_ENGLISH} "Install ${PRODUCT_NAME} for you alone or for everyone on this computer."
LangString SCOPE_SUBTITLE ${LANG_SIMPCHINESE} "为你自己或为这台电脑的所有用户安装 ${PRODUCT_NAME}。"
LangString SCOPE_JUST_ME ${LANG_ENGLISH} "Install just for me"
LangString SCOPE_JUST_ME ${LANG_SIMPCHINESE} "仅为我安装"
LangString SCOPE_JUST_ME_TEXT ${LANG_ENGLISH} "Into %LOCALAPPDATA%\Programs, with the shortcuts in your own Start menu and on your desktop. No administrator rights needed."
LangString SCOPE_JUST_ME_TEXT ${LANG_SIMPCHINESE} "安装到 %LOCALAPPDATA%\Programs，快捷方式放在你自己的开始菜单和桌面上。不需要管理员权限。"
LangString SCOPE_ALL_USERS ${LANG_ENGLISH} "Install for all users"
LangString SCOPE_ALL_USERS ${LANG_SIMPCHINESE} "为所有用户安装"
LangString SCOPE_ALL_USERS_TEXT ${LANG_ENGLISH} "Into Program Files, for everyone who uses this computer. Needs administrator rights."
LangString SCOPE_ALL_USERS_TEXT ${LANG_SIMPCHINESE} "安装到 Program Files，这台电脑的每个用户都可以使用。需要管理员权限。"
; $0: the other installation's folder.
LangString INSTALLED_FOR_ALL ${LANG_ENGLISH} "${PRODUCT_NAME} is already installed for all users, in $0.$\r$\n$\r$\nIt is not installed a second time for you alone. To update it, install it for all users."
LangString INSTALLED_FOR_ALL ${LANG_SIMPCHINESE} "${PRODUCT_NAME} 已为所有用户安装在 $0。$\r$\n$\r$\n不会再仅为你安装一份。如要更新，请选择「为所有用户安装」。"
LangString INSTALLED_FOR_ME ${LANG_ENGLISH} "${PRODUCT_NAME} is already installed for you alone, in $0.$\r$\n$\r$\nIt is not installed a second time for all users. To install it for all users, first remove it (Settings, Apps)."
LangString INSTALLED_FOR_ME ${LANG_SIMPCHINESE} "${PRODUCT_NAME} 已仅为你安装在 $0。$\r$\n$\r$\n不会再为所有用户安装一份。如要为所有用户安装，请先在“设置 → 应用”中卸载它。"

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
  StrCpy $ChosenDir $INSTDIR
  StrCpy $Elevated 0
  StrCpy $ScopeFixed 0
  StrCpy $AllUsers 0
  ${GetParameters} $2
  ClearErrors
  ${GetOptions} $2 "/Elevated" $1
  ${IfNot} ${Errors}
    StrCpy $Elevated 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $2 "/AllUsers" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
    StrCpy $ScopeFixed 1
  ${ElseIf} ${Silent}
    StrCpy $ScopeFixed 1
  ${Else}
    ; The scope page offers the scope of an earlier installation first.
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
    ${AndIf} $2 == ""
      StrCpy $AllUsers 1
    ${EndIf}
  ${EndIf}
  ${If} $ScopeFixed = 1
    Call EnterScope
  ${EndIf}
FunctionEnd

; $0: the folder of an installation in the scope other than $AllUsers's, or "". A key
; whose uninstaller is gone is no installation.
Function OtherScopeInstallation
  ${If} $AllUsers = 1
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${Else}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $0 != ""
  ${AndIfNot} ${FileExists} "$0\${UNINSTALLER}"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; Takes the scope $AllUsers: refuses it when the program is installed in the other scope
; (one message box; with the scope from the command line the installer ends with status
; 2), starts the installer again with administrator rights when it is for all users and
; has none, then points the shell folders and SHCTX at the scope and $INSTDIR at /D='s
; folder, the scope's earlier installation or the scope's default. $0: "ok", or "stay"
; when the scope page must stay.
Function EnterScope
  Call OtherScopeInstallation
  ${If} $0 != ""
    ${If} $AllUsers = 1
      MessageBox MB_ICONEXCLAMATION|MB_OK "$(INSTALLED_FOR_ME)" /SD IDOK
    ${Else}
      MessageBox MB_ICONEXCLAMATION|MB_OK "$(INSTALLED_FOR_ALL)" /SD IDOK
    ${EndIf}
    ${If} $ScopeFixed = 1
      SetErrorLevel 2
      Quit
    ${EndIf}
    StrCpy $0 "stay"
    Return
  ${EndIf}
  ${If} $AllUsers = 1
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "admin"
      ${If} $Elevated = 0
        Call RunElevated   ; ends this installer when the other one started
      ${EndIf}
      MessageBox MB_ICONSTOP|MB_OK "$(NEEDS_ADMIN)" /SD IDOK
      ${If} $ScopeFixed = 1
        SetErrorLevel 2
        Quit
      ${EndIf}
      StrCpy $0 "stay"
      Return
    ${EndIf}
    SetShellVarContext all
    StrCpy $1 "$PROGRAMFILES64\Velqo Convert"
  ${Else}
    SetShellVarContext current
    StrCpy $1 "$LOCALAPPDATA\Programs\Velqo Convert"
  ${EndIf}
  ; An earlier installation's folder again, so that an update lands where it was.
  ReadRegStr $2 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $ChosenDir != ""
    StrCpy $INSTDIR $ChosenDir
  ${ElseIf} $2 != ""
    StrCpy $INSTDIR $2
  ${Else}
    StrCpy $INSTDIR $1
  ${EndIf}
  StrCpy $0 "ok"
FunctionEnd

; This installer once more, for all users, through the runas verb: Windows asks for
; administrator rights then (the consent prompt), and the new one skips the pages done
; here. Silent, it waits for that one, and its exit status says whether this version is
; now installed for all users. Returns only when the other one could not start.
Function RunElevated
  StrCpy $1 "/AllUsers /Elevated"
  ${If} ${Silent}
    StrCpy $1 "/S $1"
  ${EndIf}
  ${If} $ChosenDir != ""
    StrCpy $1 "$1 /D=$ChosenDir"   ; last, unquoted, as /D= must be
  ${EndIf}
  ClearErrors
  ${If} ${Silent}
    ExecShellWait "runas" "$EXEPATH" "$1"
  ${Else}
    HideWindow
    ExecShell "runas" "$EXEPATH" "$1"
  ${EndIf}
  ${If} ${Errors}
    ShowWindow $HWNDPARENT ${SW_SHOW}
    Return
  ${EndIf}
  ${If} ${Silent}
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $1 == "${VERSION}"
      SetErrorLevel 0
    ${Else}
      SetErrorLevel 2
    ${EndIf}
  ${EndIf}
  Quit
FunctionEnd

Function SkipWhenElevated
  ${If} $Elevated = 1
    Abort
  ${EndIf}
FunctionEnd

Function ScopePage
  ${If} $Elevated = 1
  ${OrIf} $ScopeFixed = 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(SCOPE_TITLE)" "$(SCOPE_SUBTITLE)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "$(SCOPE_JUST_ME)"
  Pop $JustMeButton
  ${NSD_AddStyle} $JustMeButton ${WS_GROUP}
  ${NSD_CreateLabel} 12u 14u -12u 24u "$(SCOPE_JUST_ME_TEXT)"
  Pop $0
  ${NSD_CreateRadioButton} 0 48u 100% 12u "$(SCOPE_ALL_USERS)"
  Pop $AllUsersButton
  ${NSD_CreateLabel} 12u 62u -12u 24u "$(SCOPE_ALL_USERS_TEXT)"
  Pop $0
  ${If} $AllUsers = 1
    ${NSD_Check} $AllUsersButton
  ${Else}
    ${NSD_Check} $JustMeButton
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ScopePageLeave
  ${NSD_GetState} $AllUsersButton $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call EnterScope
  ${If} $0 == "stay"
    Abort
  ${EndIf}
FunctionEnd

; The uninstaller's scope is the one whose key names its folder: HKLM's, or else the
; current user's. For all users without administrator rights it starts itself again
; through runas.
Function un.onInit
  !insertmacro PickLanguage
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "admin"
      ClearErrors
      ${If} ${Silent}
        ExecShellWait "runas" "$INSTDIR\${UNINSTALLER}" "/S"
      ${Else}
        ExecShell "runas" "$INSTDIR\${UNINSTALLER}"
      ${EndIf}
      ${If} ${Errors}
        MessageBox MB_ICONSTOP|MB_OK "$(UNNEEDS_ADMIN)" /SD IDOK
        SetErrorLevel 2
      ${EndIf}
      Quit
    ${EndIf}
  ${Else}
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; An earlier installation of this scope (any version) is removed by its own uninstaller,
; run in place (_?=) so that it finishes before the new files are written.
Function RemovePreviousInstallation
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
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

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${PUBLISHER_URL}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "$(SECTION_DESKTOP)" SectionDesktop
  CreateShortcut "$DESKTOP\${SHORTCUT_NAME}" "$INSTDIR\${PROGRAM_EXE}" "" \
    "$INSTDIR\${PROGRAM_EXE}" 0
SectionEnd

Section "Uninstall"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ${If} $AllUsers = 0
    ; A per-user installation into the default folder may have made Programs; left
    ; when anything else is in it.
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}
  Delete "$SMPROGRAMS\${SHORTCUT_NAME}"
  Delete "$DESKTOP\${SHORTCUT_NAME}"
  ; Only this folder's key: an installation elsewhere in the same scope keeps its entry.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
