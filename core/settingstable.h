#ifndef OSTREL_SETTINGSTABLE_H
#define OSTREL_SETTINGSTABLE_H

#include "core/fixedtext.h"
#include "gxkit/defaults.h"
#include "gxkit/filesystem.h"

#include <cmath>
#include <concepts>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

// One table row per rc setting of a record drives its defaults, its copy,
// its load and its save, so that a new setting is one line.

namespace settings_detail {

template <class M>
struct member_of;

template <class R, class T>
struct member_of<T R::*>
{
	using record = R;
};

} // namespace settings_detail

// Names a field of a record for its table row: a member, or with an index
// one element of a member array.
template <auto Member, int Index = -1>
struct SettingField
{
	using Record = typename settings_detail::member_of<decltype(Member)>::record;

	template <class R>
	static auto &of(R &record)
	{
		if constexpr(Index < 0)
			return record.*Member;
		else
			return (record.*Member)[Index];
	}

	using Value = std::remove_cvref_t<decltype(of(std::declval<Record &>()))>;
	// A text field takes its default as text.
	using Default = std::conditional_t<std::is_array_v<Value>, const char *, Value>;
};

template <auto Member, int Index = -1>
inline constexpr SettingField<Member, Index> field{};

// What a row may add to its key, field and default.
struct SettingRule
{
	// Assignment brings a number into min..max.
	double min = -HUGE_VAL;
	double max = HUGE_VAL;
	// A key the setting was kept under before: read first (the newer key
	// wins) and written as well.
	const char *old_key = nullptr;
	// A real number read as a whole number.
	bool whole = false;
	// A path: a non-empty default or assigned value is expanded, and an
	// assigned one ends in "/".
	bool directory = false;
};

template <class Record>
class Setting
{
public:
	template <class T>
	struct Number
	{
		T &(*get)(Record &);
		const T &(*read)(const Record &);
		T default_value;
	};
	struct Text
	{
		char *(*get)(Record &);
		const char *(*read)(const Record &);
		int size;
		const char *default_value;
	};
	using Access = std::variant<Number<int>, Number<long>, Number<float>, Text>;

	template <auto Member, int Index>
	requires std::same_as<typename SettingField<Member, Index>::Record, Record>
	Setting(const char *key, SettingField<Member, Index>,
			typename SettingField<Member, Index>::Default default_value, SettingRule rule = {})
		: key(key), rule(rule), access(make_access<SettingField<Member, Index>>(default_value))
	{
	}

	void reset(Record &record) const
	{
		std::visit([&](auto &field) { reset(record, field); }, access);
	}

	// Copies the field and applies the rule.
	void copy(Record &to, const Record &from) const
	{
		std::visit([&](auto &field) { copy(to, from, field); }, access);
	}

	// The default, replaced by the rc value when there is one.  No limits.
	void load(Record &record, Defaults *defaults) const
	{
		reset(record);
		if(rule.old_key)
			std::visit([&](auto &field) { read(record, defaults, rule.old_key, field); }, access);
		std::visit([&](auto &field) { read(record, defaults, key, field); }, access);
	}

	void save(const Record &record, Defaults *defaults) const
	{
		std::visit(
			[&](auto &field) {
				if(rule.old_key) defaults->update(rule.old_key, field.read(record));
				defaults->update(key, field.read(record));
			},
			access);
	}

	const char *key;
	SettingRule rule;
	Access access;

private:
	template <class F>
	static Access make_access(typename F::Default default_value)
	{
		using T = typename F::Value;
		if constexpr(std::is_array_v<T>)
		{
			static_assert(std::is_same_v<std::remove_extent_t<T>, char>,
						  "a text field is a char array");
			return Text{ [](Record &r) -> char * { return F::of(r); },
						 [](const Record &r) -> const char * { return F::of(r); },
						 static_cast<int>(std::extent_v<T>), default_value };
		}
		else
		{
			static_assert(std::is_same_v<T, int> || std::is_same_v<T, long> ||
							  std::is_same_v<T, float>,
						  "a number field is an int, a long or a float");
			return Number<T>{ [](Record &r) -> T & { return F::of(r); },
							  [](const Record &r) -> const T & { return F::of(r); },
							  default_value };
		}
	}

	template <class T>
	void reset(Record &record, const Number<T> &field) const
	{
		field.get(record) = field.default_value;
	}

	void reset(Record &record, const Text &field) const
	{
		char *text = field.get(record);
		copy_text(text, field.default_value, field.size, "Setting::reset");
		if(rule.directory && text[0]) FileSystem::complete_path(text, field.size);
	}

	template <class T>
	void copy(Record &to, const Record &from, const Number<T> &field) const
	{
		T value = field.read(from);
		if(value < rule.min)
			value = static_cast<T>(rule.min);
		else if(value > rule.max)
			value = static_cast<T>(rule.max);
		field.get(to) = value;
	}

	void copy(Record &to, const Record &from, const Text &field) const
	{
		char *text = field.get(to);
		copy_text(text, field.read(from), field.size, "Setting::copy");
		if(rule.directory && text[0])
		{
			FileSystem::complete_path(text, field.size);
			FileSystem::add_end_slash(text, field.size);
		}
	}

	template <class T>
	void read(Record &record, Defaults *defaults, const char *name, const Number<T> &field) const
	{
		T &value = field.get(record);
		if constexpr(std::is_floating_point_v<T>)
		{
			if(rule.whole)
			{
				value = static_cast<T>(defaults->get(name, static_cast<int>(value)));
				return;
			}
		}
		value = defaults->get(name, value);
	}

	void read(Record &record, Defaults *defaults, const char *name, const Text &field) const
	{
		defaults->get(name, field.get(record), field.size);
	}
};

// Every row of a table at once.
template <class Record>
struct SettingsTable
{
	std::span<const Setting<Record>> rows;

	void reset(Record &record) const
	{
		for(const Setting<Record> &row : rows) row.reset(record);
	}
	void copy(Record &to, const Record &from) const
	{
		for(const Setting<Record> &row : rows) row.copy(to, from);
	}
	void load(Record &record, Defaults *defaults) const
	{
		for(const Setting<Record> &row : rows) row.load(record, defaults);
	}
	void save(const Record &record, Defaults *defaults) const
	{
		for(const Setting<Record> &row : rows) row.save(record, defaults);
	}
};

#endif
