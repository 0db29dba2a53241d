export { formatByteSize } from './byteSize';
export { formatRelativeTime } from './relativeTime';
