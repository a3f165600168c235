#ifndef OSTREL_LINKLIST_H
#define OSTREL_LINKLIST_H

template <class T>
class List;

// Base of every item kept in a List.  Deleting an item unlinks it from the
// list that holds it.
template <class T>
class ListItem
{
public:
	ListItem() = default;
	virtual ~ListItem();

	ListItem(const ListItem &) = delete;
	ListItem &operator=(const ListItem &) = delete;

	T *previous = nullptr;
	T *next = nullptr;
	List<T> *owner = nullptr;
};

// A doubly linked list that owns its items.  `current` is a plain position:
// it is set by every append and insert and otherwise left to the caller.
template <class T>
class List
{
public:
	List() = default;
	virtual ~List()
	{
		while(last) delete last;
	}

	List(const List &) = delete;
	List &operator=(const List &) = delete;

	T *append(T *item)
	{
		link_at_end(item);
		return item;
	}

	T *append() { return append(new T); }

	T *insert_before(T *item, T *new_item)
	{
		if(!item) return append(new_item);
		new_item->previous = item->previous;
		new_item->next = item;
		if(item->previous)
			item->previous->next = new_item;
		else
			first = new_item;
		item->previous = new_item;
		adopt(new_item);
		return new_item;
	}

	T *insert_before(T *item) { return insert_before(item, new T); }

	T *insert_after(T *item, T *new_item)
	{
		if(!item) return append(new_item);
		new_item->previous = item;
		new_item->next = item->next;
		if(item->next)
			item->next->previous = new_item;
		else
			last = new_item;
		item->next = new_item;
		adopt(new_item);
		return new_item;
	}

	T *insert_after(T *item) { return insert_after(item, new T); }

	void remove(T *item) { delete item; }

	int total() const
	{
		int result = 0;
		for(T *item = first; item; item = item->next) result++;
		return result;
	}

	// Exchanges item1 with its follower item2.
	void swap(T *item1, T *item2)
	{
		T *before = item1->previous;
		T *after = item2->next;
		if(before)
			before->next = item2;
		else
			first = item2;
		item2->next = item1;
		item1->next = after;
		if(after)
			after->previous = item1;
		else
			last = item1;
		item1->previous = item2;
		item2->previous = before;
	}

	// Called by ~ListItem.  `current` is never changed by unlinking.
	void unlink(ListItem<T> *item)
	{
		ListItem<T> *head = first, *tail = last;
		if(item == head && item == tail)
		{
			first = last = nullptr;
		}
		else
		{
			if(item == tail)
				last = item->previous;
			else if(item == head)
				first = item->next;
			if(item->previous) item->previous->next = item->next;
			if(item->next) item->next->previous = item->previous;
		}
		item->previous = item->next = nullptr;
		item->owner = nullptr;
	}

	T *current = nullptr;
	T *first = nullptr;
	T *last = nullptr;

private:
	void link_at_end(T *item)
	{
		item->previous = last;
		item->next = nullptr;
		if(last)
			last->next = item;
		else
			first = item;
		last = item;
		adopt(item);
	}

	void adopt(T *item)
	{
		item->owner = this;
		current = item;
	}
};

template <class T>
ListItem<T>::~ListItem()
{
	if(owner) owner->unlink(this);
}

#endif
