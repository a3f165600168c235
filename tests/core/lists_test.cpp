/*
 * Checks the two containers the program's lists are built on: an array that grows by doubling, and
 * a doubly linked list that deletes the items it still holds. The list tests use a small item type
 * that can log its own deletion, and a helper that reads the list in both directions, so a broken
 * back link fails even where the forward order looks right. Items take part in the bookkeeping
 * too: deleting one directly takes it out of its list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/arraylist.h"
#include "core/linklist.h"

namespace {

TEST(ArrayList, GrowsByDoublingAndReusesItsArray)
{
	ArrayList<int> array;
	EXPECT_EQ(array.total, 0);
	EXPECT_EQ(array.capacity, 1);
	// Capacity after each append. The array doubles only when it is full: the third append finds 2
	// of 2 used and grows to 4, the ninth finds 8 of 8 and grows to 16.
	const int expected_capacity[] = { 1, 2, 4, 4, 8, 8, 8, 8, 16 };
	for(int i = 0; i < 9; i++)
	{
		EXPECT_EQ(array.append(i * 10), i * 10);
		EXPECT_EQ(array.capacity, expected_capacity[i]) << "after append " << i + 1;
	}
	for(int i = 0; i < 9; i++) EXPECT_EQ(array.values[i], i * 10);

	int *storage = array.values;
	array.remove_all();
	EXPECT_EQ(array.total, 0);
	// Sixteen values just fill the capacity kept by remove_all, so the array must not be
	// reallocated and its address stays the same.
	for(int i = 0; i < 16; i++) array.append(i);
	EXPECT_EQ(array.values, storage);
	EXPECT_EQ(array.capacity, 16);
}

// Later values move down one place to close the gap. An index equal to the total, a negative one
// or any index into an empty array is ignored.
TEST(ArrayList, RemoveNumber)
{
	struct Case
	{
		std::vector<int> before;
		int index;
		std::vector<int> after;
	};
	const Case cases[] = {
		{ { 1, 2, 3 }, 0, { 2, 3 } },
		{ { 1, 2, 3 }, 1, { 1, 3 } },
		{ { 1, 2, 3 }, 2, { 1, 2 } },
		{ { 1, 2, 3 }, 3, { 1, 2, 3 } },
		{ { 1, 2, 3 }, -1, { 1, 2, 3 } },
		{ { 7 }, 0, {} },
		{ {}, 0, {} },
	};
	for(const auto &c : cases)
	{
		ArrayList<int> array;
		for(int v : c.before) array.append(v);
		array.remove_number(c.index);
		std::vector<int> got(array.values, array.values + array.total);
		EXPECT_EQ(got, c.after) << "index " << c.index;
	}
}

struct Item : ListItem<Item>
{
	// Both arguments have defaults so that the list can build an item by itself, as insert_after
	// does when given none. The log is not owned and has to outlive the item.
	explicit Item(std::string name = "new", std::vector<std::string> *deleted = nullptr)
		: name(std::move(name)), deleted(deleted)
	{
	}
	~Item() override
	{
		if(deleted) deleted->push_back(name);
	}
	std::string name;
	std::vector<std::string> *deleted;
};

std::string order(const List<Item> &list)
{
	std::string forward, backward;
	for(Item *item = list.first; item; item = item->next) forward += item->name;
	// Each name is put in front, so a sound list gives the same string both ways.
	for(Item *item = list.last; item; item = item->previous) backward = item->name + backward;
	EXPECT_EQ(forward, backward) << "links disagree";
	if(list.first)
	{
		EXPECT_EQ(list.first->previous, nullptr);
	}
	if(list.last)
	{
		EXPECT_EQ(list.last->next, nullptr);
	}
	return forward;
}

// A null reference item means the end of the list for both inserts, and current moves to the item
// added last.
TEST(List, InsertWithNullReferenceAppends)
{
	List<Item> list;
	EXPECT_EQ(list.total(), 0);
	list.append(new Item("a"));
	list.insert_before(nullptr, new Item("b"));
	list.insert_after(nullptr, new Item("c"));
	EXPECT_EQ(order(list), "abc");
	EXPECT_EQ(list.current->name, "c");
	EXPECT_EQ(list.total(), 3);
}

TEST(List, InsertBeforeAndAfterMoveTheEnds)
{
	List<Item> list;
	Item *a = list.append(new Item("a"));
	Item *b = list.insert_before(a, new Item("b"));
	EXPECT_EQ(list.first, b);
	EXPECT_EQ(list.current, b);
	Item *c = list.insert_after(a, new Item("c"));
	EXPECT_EQ(list.last, c);
	// The order goes from bac to bdac here, then to bdaec.
	list.insert_after(b, new Item("d"));
	list.insert_before(c, new Item("e"));
	EXPECT_EQ(order(list), "bdaec");
	Item *made = list.insert_after(c);
	EXPECT_EQ(made->name, "new");
	EXPECT_EQ(made->owner, &list);
	EXPECT_EQ(list.last, made);
}

TEST(List, RemoveKeepsCurrentAndEnds)
{
	List<Item> list;
	Item *a = list.append(new Item("a"));
	Item *b = list.append(new Item("b"));
	Item *c = list.append(new Item("c"));
	list.current = b;
	list.remove(a);
	EXPECT_EQ(list.current, b);
	EXPECT_EQ(list.first, b);
	list.remove(c);
	EXPECT_EQ(list.last, b);
	// Removing null is allowed and changes nothing.
	list.remove(nullptr);
	list.remove(b);
	EXPECT_EQ(list.first, nullptr);
	EXPECT_EQ(list.last, nullptr);
	EXPECT_EQ(list.total(), 0);
}

// Swaps neighbours only. The outer rows check that first and last are updated, and current must
// still point to the same item afterwards.
TEST(List, SwapAtBothEndsAndInTheMiddle)
{
	struct Case
	{
		int at;
		const char *after;
		char first;
		char last;
	};
	const Case cases[] = {
		{ 0, "bacd", 'b', 'd' },
		{ 1, "acbd", 'a', 'd' },
		{ 2, "abdc", 'a', 'c' },
	};
	for(const auto &c : cases)
	{
		List<Item> list;
		Item *items[4];
		for(int i = 0; i < 4; i++) items[i] = list.append(new Item(std::string(1, char('a' + i))));
		list.current = items[0];
		list.swap(items[c.at], items[c.at + 1]);
		EXPECT_EQ(order(list), c.after);
		EXPECT_EQ(list.first->name[0], c.first);
		EXPECT_EQ(list.last->name[0], c.last);
		EXPECT_EQ(list.current, items[0]);
	}
}

TEST(List, DestructorDeletesLastFirst)
{
	std::vector<std::string> deleted;
	{
		List<Item> list;
		for(const char *name : { "1", "2", "3" }) list.append(new Item(name, &deleted));
	}
	EXPECT_EQ(deleted, (std::vector<std::string>{ "3", "2", "1" }));
}

TEST(List, DeletingAnItemUnlinksIt)
{
	List<Item> list;
	list.append(new Item("a"));
	Item *b = list.append(new Item("b"));
	list.append(new Item("c"));
	// The item has to unlink itself while being destroyed; otherwise its neighbours would keep a
	// dangling pointer and the list's destructor would delete it a second time.
	delete b;
	EXPECT_EQ(order(list), "ac");
}

} // namespace
