#pragma once
// UI Automation as far as the launcher uses it. The cross-compiler's headers
// hold the base provider interfaces and the property ids, but neither the
// pattern interfaces, nor the control-type and event ids, nor an import
// library: what is missing is declared here, and every function is looked
// up at run time through one table, which tests replace.
#include <windows.h>
#include <ole2.h>
// Not <uiautomation.h>: its API header does not compile as C++.
#include <uiautomationclient.h>
#include <uiautomationcore.h>

namespace accessibilite::uia {

constexpr LONG root_object_id = -25;
constexpr int append_runtime_id = 3;
constexpr HRESULT element_not_enabled = static_cast<HRESULT>(0x80040200);
constexpr HRESULT element_not_available = static_cast<HRESULT>(0x80040201);
constexpr HRESULT invalid_operation = static_cast<HRESULT>(0x80131509);

// Control types.
constexpr CONTROLTYPEID button_type = 50000;
constexpr CONTROLTYPEID check_box_type = 50002;
constexpr CONTROLTYPEID edit_type = 50004;
constexpr CONTROLTYPEID hyperlink_type = 50005;
constexpr CONTROLTYPEID menu_type = 50009;
constexpr CONTROLTYPEID menu_item_type = 50011;
constexpr CONTROLTYPEID progress_bar_type = 50012;
constexpr CONTROLTYPEID text_type = 50020;
constexpr CONTROLTYPEID group_type = 50026;
constexpr CONTROLTYPEID window_type = 50032;
constexpr CONTROLTYPEID pane_type = 50033;

// Events.
constexpr EVENTID structure_changed_event = 20002;
constexpr EVENTID menu_opened_event = 20003;
constexpr EVENTID focus_changed_event = 20005;
constexpr EVENTID notification_event = 20035;

// Properties the base header lacks.
constexpr PROPERTYID toggle_state_property = 30086;
constexpr PROPERTYID is_dialog_property = 30174;

enum StructureChangeType {
  StructureChangeType_ChildAdded,
  StructureChangeType_ChildRemoved,
  StructureChangeType_ChildrenInvalidated,
  StructureChangeType_ChildrenBulkAdded,
  StructureChangeType_ChildrenBulkRemoved,
  StructureChangeType_ChildrenReordered,
};

enum NotificationKind {
  NotificationKind_ItemAdded,
  NotificationKind_ItemRemoved,
  NotificationKind_ActionCompleted,
  NotificationKind_ActionAborted,
  NotificationKind_Other,
};

enum NotificationProcessing {
  NotificationProcessing_ImportantAll,
  NotificationProcessing_ImportantMostRecent,
  NotificationProcessing_All,
  NotificationProcessing_MostRecent,
  NotificationProcessing_CurrentThenMostRecent,
};

enum ToggleState { ToggleState_Off, ToggleState_On, ToggleState_Indeterminate };

enum ExpandCollapseState {
  ExpandCollapseState_Collapsed,
  ExpandCollapseState_Expanded,
  ExpandCollapseState_PartiallyExpanded,
  ExpandCollapseState_LeafNode,
};

// The pattern interfaces, in their vtable order.
struct IInvokeProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct IValueProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
};
struct IRangeValueProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) = 0;
};
struct IToggleProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ToggleState(ToggleState* state) = 0;
};
struct IExpandCollapseProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
  virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(ExpandCollapseState* state) = 0;
};

constexpr GUID iid_invoke = {0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
constexpr GUID iid_value = {0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};
constexpr GUID iid_range_value = {0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}};
constexpr GUID iid_toggle = {0x56d00bd0, 0xc4f4, 0x433c, {0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92}};
constexpr GUID iid_expand_collapse = {0xd847d3a5, 0xcab0, 0x4a98, {0x8c, 0x32, 0xec, 0xb4, 0x5c, 0x59, 0xad, 0x24}};
constexpr GUID iid_simple = {0xd6dd68d1, 0x86fd, 0x4332, {0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c}};
constexpr GUID iid_fragment = {0xf7063da8, 0x8359, 0x439c, {0x92, 0x97, 0xbb, 0xc5, 0x29, 0x9a, 0x7d, 0x87}};
constexpr GUID iid_fragment_root = {0x620ce2a5, 0xab8f, 0x40a9, {0x86, 0xcb, 0xde, 0x3c, 0x75, 0x59, 0x9b, 0x58}};

// The functions, as the system's library exports them. A member is null
// when the library lacks it, or when it is known to fault where we run.
struct Functions {
  LRESULT(WINAPI* return_raw_element_provider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
  HRESULT(WINAPI* host_provider_from_hwnd)(HWND, IRawElementProviderSimple**) = nullptr;
  HRESULT(WINAPI* raise_automation_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
  HRESULT(WINAPI* raise_property_changed_event)(IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT) = nullptr;
  HRESULT(WINAPI* raise_structure_changed_event)(IRawElementProviderSimple*, StructureChangeType, int*, int) = nullptr;
  HRESULT(WINAPI* raise_notification_event)(IRawElementProviderSimple*, NotificationKind, NotificationProcessing,
                                            BSTR, BSTR) = nullptr;
  HRESULT(WINAPI* disconnect_provider)(IRawElementProviderSimple*) = nullptr;
};

// The table in use: the system's, loaded once, unless a test put its own.
const Functions& functions();
// Tests: `table` answers from now on (nullptr: the system's again).
void replace_functions(const Functions* table);

// Whether we run under Wine (whose ntdll says its version).
bool under_wine();

}  // namespace accessibilite::uia
