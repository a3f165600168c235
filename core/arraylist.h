#ifndef OSTREL_ARRAYLIST_H
#define OSTREL_ARRAYLIST_H

#include <algorithm>
#include <memory>

// A growable array of plain values.  Callers read and write values[i]
// directly; the first `total` of `capacity` elements are in use.  The array
// owns only its storage: pointers kept in it are not deleted by it.
template <class T>
class ArrayList
{
public:
	ArrayList() : values(new T[1]), total(0), capacity(1) {}
	virtual ~ArrayList() { delete[] values; }

	ArrayList(const ArrayList &) = delete;
	ArrayList &operator=(const ArrayList &) = delete;

	T append(T value)
	{
		if(total + 1 > capacity)
		{
			int new_capacity = capacity * 2;
			T *new_values = new T[new_capacity];
			std::copy(values, values + total, new_values);
			delete[] values;
			values = new_values;
			capacity = new_capacity;
		}
		values[total++] = value;
		return value;
	}

	void remove_all() { total = 0; }

	// Removes the element at index, closing the gap.  An index outside the
	// array changes nothing.
	void remove_number(int index)
	{
		int out = 0;
		for(int in = 0; in < total; in++)
		{
			if(in != index) values[out++] = values[in];
		}
		total = out;
	}

	T *values;
	int total;
	int capacity;
};

#endif
