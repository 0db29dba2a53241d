export { formatRelativeTime } from './relativeTime';
