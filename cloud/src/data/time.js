export const isoAt = (ms) => new Date(ms).toISOString();
