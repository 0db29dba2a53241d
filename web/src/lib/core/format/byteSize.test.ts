import { describe, expect, it } from 'vitest';
import { formatByteSize } from './byteSize';

describe('formatByteSize', () => {
	it.each([
		[0, '0 B'],
		[1023, '1023 B'],
		[1024, '1.0 KB'],
		[1048575, '1024.0 KB'],
		[1048576, '1.0 MB'],
		[5 * 1048576 + 104858, '5.1 MB']
	])('shows %i bytes as %s', (bytes, text) => expect(formatByteSize(bytes)).toBe(text));
});
