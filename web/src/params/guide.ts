import type { ParamMatcher } from '@sveltejs/kit';
import { isGuideSlug } from '$lib/core/cloud/guides';

export const match: ParamMatcher = (param) => isGuideSlug(param);
