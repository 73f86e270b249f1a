#pragma once
// Ids of the test-only dialog templates.
#define IDD_TEST_DIALOG 9001
#define IDD_TEST_CHILD 9002
#define IDC_TEST_EDIT 9101
#define IDC_TEST_CHECK 9102
#define IDC_TEST_LIST_MULTI 9103
#define IDC_TEST_LIST_SINGLE 9104
#define IDC_TEST_COMBO 9105
#define IDC_TEST_CHILD_BUTTON 9106
#define IDC_TEST_MISSING 9199
