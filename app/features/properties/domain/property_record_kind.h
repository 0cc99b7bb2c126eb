#pragma once

// The record lists kept on properties.
enum class PropertyRecordKind { owners, expenses, issues };
