export { formatRelativeTime } from './relativeTime';
export { formatByteSize } from './byteSize';
